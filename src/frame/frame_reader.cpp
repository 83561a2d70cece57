// SPDX-License-Identifier: MIT
#include "frame/frame_reader.h"

namespace frame {

std::vector<ReadFrame> FrameReader::feed(QByteArrayView bytes)
{
    buffer_.append(bytes);
    std::vector<ReadFrame> frames;
    qsizetype start = 0;
    const auto at = [this](qsizetype i) { return static_cast<std::uint8_t>(buffer_[i]); };
    while (buffer_.size() - start >= 2) {
        if (at(start) != kHeaderByte || at(start + 1) != kHeaderByte) {
            ++start;
            ++skipped_;
            continue;
        }
        if (buffer_.size() - start < 5)
            break;
        ReadFrame found;
        for (int i = 0; i < 5; ++i)
            found.bytes[i] = at(start + i);
        found.skippedBefore = skipped_;
        const auto expected = checkByte(found.bytes[2], found.bytes[3]);
        found.knownCommand = expected.has_value();
        found.checkValid = expected && *expected == found.bytes[4];
        frames.push_back(found);
        skipped_ = 0;
        if (found.checkValid) {
            start += 5;
        } else {
            // The header may have been garbage; look for a frame one byte on.
            ++start;
        }
    }
    // A lone header byte at the end may begin the next frame.
    if (buffer_.size() - start == 1 && at(start) != kHeaderByte) {
        ++start;
        ++skipped_;
    }
    buffer_.remove(0, start);
    return frames;
}

} // namespace frame
