// SPDX-License-Identifier: MIT
#include "rules/board_rules.h"

#include <algorithm>

namespace rules {

// Builds frames and keeps a Board up to date as they go out. switchFrame and rawFrame both yield a
// PlannedFrame; noteSent reads its channel, state and pulse to update the board, with the index
// from groupOf as the key of lastOff.
std::optional<std::size_t> groupOf(const Rules& rules, int channel)
{
    for (std::size_t group = 0; group < rules.interlocks.size(); ++group) {
        const auto& members = rules.interlocks[group];
        if (std::find(members.begin(), members.end(), channel) != members.end())
            return group;
    }
    return std::nullopt;
}

PlannedFrame switchFrame(int channel, bool on, std::optional<milliseconds> pulse)
{
    const auto command = on ? frame::kCommandOn : frame::kCommandOff;
    return PlannedFrame{*frame::commandFrame(static_cast<std::uint8_t>(channel), command), channel,
                        on, on ? pulse : std::nullopt, false};
}

PlannedFrame rawFrame(const frame::Frame& bytes)
{
    // Starts as no switch at all; channel and on are filled in only when the header, channel,
    // command and check byte all fit. The bytes are kept unchanged either way.
    PlannedFrame planned{bytes, 0, std::nullopt, std::nullopt, true};
    const int channel = bytes[2];
    const bool switchCommand = bytes[3] == frame::kCommandOn || bytes[3] == frame::kCommandOff;
    if (bytes[0] == frame::kHeaderByte && bytes[1] == frame::kHeaderByte && channel >= 1 &&
        channel <= frame::kChannelCount && switchCommand &&
        frame::checkByte(bytes[2], bytes[3]) == bytes[4]) {
        planned.channel = channel;
        planned.on = bytes[3] == frame::kCommandOn;
    }
    return planned;
}

void noteSent(const Rules& rules, Board& board, const PlannedFrame& frame, TimePoint at)
{
    if (!frame.on)
        return;
    board.on[frame.channel - 1] = *frame.on;
    // A configured pulse runs after every ON, a raw frame's too.
    std::optional<milliseconds> pulse = frame.pulse;
    if (const auto configured = rules.pulses.find(frame.channel);
        !pulse && configured != rules.pulses.end())
        pulse = configured->second;
    // The frame's own pulse wins over the configured one: 2000 ms against 500 ms ends 2000 ms
    // after at. A repeated ON restarts the time, and an ON without any pulse cancels the one
    // running.
    if (*frame.on && pulse)
        board.pulseEnds[frame.channel] = at + *pulse;
    else
        board.pulseEnds.erase(frame.channel);
    if (!*frame.on)
        if (const auto group = groupOf(rules, frame.channel))
            board.lastOff[*group] = at;
}

} // namespace rules
