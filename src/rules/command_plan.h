// SPDX-License-Identifier: MIT
#pragma once

#include "rules/board_rules.h"

#include <QString>
#include <map>
#include <variant>
#include <vector>

namespace rules {

enum class Action { On, Off, Toggle, AllOn, AllOff, Pulse, Raw };

// One command for the board, from a message, a request or a command line.
struct Command
{
    Action action = Action::On;
    // 1-16 for On, Off, Toggle and Pulse.
    int channel = 0;
    // How long a Pulse keeps the channel on.
    milliseconds length{0};
    // The five bytes of a Raw command.
    frame::Frame raw{};
};

// The frames a command comes to, in the order they go on the line (the line
// says when: see nextOnLine), and what the rules changed of the command.
struct Schedule
{
    std::vector<PlannedFrame> frames;
    // Empty unless the rules did less than asked (all ON leaves interlocked
    // channels off); for the log.
    QString notice;
};

// Why a command sends nothing.
struct Refusal
{
    QString reason;
};

using Plan = std::variant<Schedule, Refusal>;

// What command comes to on a board known as board, which is what the board
// will be once every frame planned before is out (see noteSent):
// - ON switches off first every other channel of its group that is on or
//   not known, a channel with a configured pulse is pulsed;
// - TOGGLE flips a known state, refused while the state is not known;
// - all ON switches on only the lowest channel of each group and off its
//   others; all OFF switches every channel off;
// - Pulse is ON for length (kShortestPulse to kLongestPulse);
// - a raw frame that would switch a channel on while another of its group
//   is on or not known is refused.
Plan planCommand(const Rules& rules, const Board& board, const Command& command);

// The next frame for the line, and the time it may go, when queued is the
// frame waiting and line is what the line has seen: an ON of an interlocked
// channel waits the dead time after the group's last OFF, and while another
// channel of the group is on or not known, that channel's OFF goes first
// (inserted; queued still waits). This holds the interlock on the line
// whatever queue the frames came through.
struct LineStep
{
    PlannedFrame frame;
    TimePoint at;
    bool inserted = false;
};
LineStep nextOnLine(const Rules& rules, const Board& line, const PlannedFrame& queued,
                    TimePoint now);

// The commands that bring a starting board to its power-on states, OFFs
// before ONs; restored holds the states last published (channel -> on),
// for the channels whose rule is Restore.
std::vector<Command> powerOnCommands(const Rules& rules, const std::map<int, bool>& restored);

} // namespace rules
