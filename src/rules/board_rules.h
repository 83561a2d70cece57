// SPDX-License-Identifier: MIT
#pragma once

#include "frame/check.h"

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <vector>

// The rules a board's owner sets for its channels (pulse, interlock, power-on
// state) and what a program knows of the board, as plain values: the same
// rules hold in relay-mqtt and relayctl, and are tested without a port.
namespace rules {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using std::chrono::milliseconds;

// A pulse shorter than this cannot be timed on a paced line; one longer than
// a day is a mistake rather than a pulse.
inline constexpr milliseconds kShortestPulse{100};
inline constexpr milliseconds kLongestPulse{24 * 3600 * 1000};

// What a channel is set to when its board starts or comes back.
enum class PowerOn {
    Unknown, // nothing is sent: a restarted program never switches a load
    Off,
    On,
    Restore, // the last state the program published, when there is one
};

struct Rules
{
    // Channel (1-16) -> how long it stays on after each ON.
    std::map<int, milliseconds> pulses;
    // Channels of which at most one is on at a time, each list in
    // ascending order; a channel is in one group at most.
    std::vector<std::vector<int>> interlocks;
    // How long a group's channels all stay off between one OFF and the
    // next ON.
    milliseconds deadTime{0};
    // Index channel - 1.
    std::array<PowerOn, frame::kChannelCount> powerOn{};

    friend bool operator==(const Rules&, const Rules&) = default;
};

// The index of channel's interlock group; nothing when it is in none.
std::optional<std::size_t> groupOf(const Rules& rules, int channel);

// What is known of a board: the states of its channels, the last OFF of
// each interlock group and the pulses under way.
struct Board
{
    // Index channel - 1; nothing while the channel's state is not known.
    std::array<std::optional<bool>, frame::kChannelCount> on{};
    // Interlock group index -> when the group's last OFF frame went out.
    std::map<std::size_t, TimePoint> lastOff;
    // Channel -> when its pulse ends with an OFF.
    std::map<int, TimePoint> pulseEnds;

    std::optional<bool> state(int channel) const { return on[channel - 1]; }

    friend bool operator==(const Board&, const Board&) = default;
};

// One frame and what it does to the board once it is out.
struct PlannedFrame
{
    frame::Frame bytes{};
    // The channel and state a switch frame sets; nothing for a raw frame
    // that is not a switch frame.
    int channel = 0;
    std::optional<bool> on;
    // An ON that turns itself off this long after it went out, once; a
    // channel with a configured pulse has it without this.
    std::optional<milliseconds> pulse;
    // Sent as five bytes from the user rather than as a switch command.
    bool raw = false;

    friend bool operator==(const PlannedFrame&, const PlannedFrame&) = default;
};

// The frame that switches channel (1-16) on or off.
PlannedFrame switchFrame(int channel, bool on, std::optional<milliseconds> pulse = std::nullopt);

// A frame as it came: the switch it is when it is a well-formed switch frame
// (header AA AA, channel 1-16, command AA or 55, right check byte).
PlannedFrame rawFrame(const frame::Frame& bytes);

// What sending frame at time `at` teaches about the board: the channel's
// state, the group's last OFF, a pulse started (an ON of a pulsed channel or
// with a pulse of its own) or ended (any other switch of the channel).
void noteSent(const Rules& rules, Board& board, const PlannedFrame& frame, TimePoint at);

} // namespace rules
