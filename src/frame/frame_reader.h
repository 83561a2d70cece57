// SPDX-License-Identifier: MIT
#pragma once

#include "frame/check.h"

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

namespace frame {

// One candidate frame found in a byte stream.
struct ReadFrame
{
    Frame bytes{};
    // Bytes dropped before this frame because they could not start one.
    qsizetype skippedBefore = 0;
    // The check byte matches the channel and a known command (55, AA, 66).
    bool checkValid = false;
    // The command is one whose check byte is known.
    bool knownCommand = false;
};

// Finds five-byte frames (AA AA channel command check) in bytes that arrive
// in pieces of any size. A candidate with a wrong check byte is reported and
// then the search resumes one byte later, so a stray AA before a real frame
// costs that frame nothing.
class FrameReader
{
  public:
    std::vector<ReadFrame> feed(QByteArrayView bytes);

  private:
    QByteArray buffer_;
    qsizetype skipped_ = 0;
};

} // namespace frame
