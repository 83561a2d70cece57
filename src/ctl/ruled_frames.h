// SPDX-License-Identifier: MIT
#pragma once

#include "cli/parsed.h"
#include "frame/check.h"
#include "rules/command_plan.h"

#include <QString>
#include <chrono>
#include <map>
#include <variant>
#include <vector>

namespace ctl {

// The frames of one run under a board's rules and when each goes.
struct RuledFrames
{
    std::vector<frame::Frame> frames;
    // Before each frame, how long after the one before it goes: the gap, or
    // longer where the rules say (the dead time after a group's OFF, the
    // length of a pulse).
    std::vector<std::chrono::milliseconds> waits;
    // Index of a pulse's OFF -> index of its ON.
    std::map<std::size_t, std::size_t> pulseOffs;
    // What the rules changed of the commands (all ON and interlocks).
    QString notice;
};

// The commands, one after another, on a board of which nothing is known
// (relayctl reads no states): interlocked channels go off before one of
// their group goes on, an ON waits the dead time, a pulsed channel's OFF
// follows its ON by the pulse's length. A command the rules refuse is a
// usage error: nothing is sent.
std::variant<RuledFrames, cli::UsageError> ruledFrames(const rules::Rules& rules,
                                                       const std::vector<rules::Command>& commands,
                                                       std::chrono::milliseconds gap);

} // namespace ctl
