// SPDX-License-Identifier: MIT
#include "rules/command_plan.h"

#include "frame/byte_text.h"

#include <QStringList>
#include <algorithm>

namespace rules {
namespace {

// Turns commands into frames under the interlocks and works out when a frame may go. planCommand
// returns a Schedule or a Refusal and leaves the board it is given unchanged; nextOnLine later
// checks a waiting ON again, against what the line has seen. Both find conflicts through
// othersNotOff. powerOnCommands yields plain commands, which still have to be planned.
QString channelList(const std::vector<int>& channels)
{
    QStringList texts;
    for (const int channel : channels)
        texts << QString::number(channel);
    if (texts.size() < 2)
        return texts.join(QString());
    const QString last = texts.takeLast();
    return texts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// The channels of channel's group, other than channel, that are on or not
// known: they go off before channel goes on.
std::vector<int> othersNotOff(const Rules& rules, const Board& board, int channel)
{
    // An empty optional compares unequal to false, which is how channels of unknown state get in.
    std::vector<int> others;
    if (const auto group = groupOf(rules, channel))
        for (const int other : rules.interlocks[*group])
            if (other != channel && board.state(other) != false)
                others.push_back(other);
    return others;
}

void addOn(const Rules& rules, const Board& board, int channel, std::optional<milliseconds> pulse,
           Schedule& schedule)
{
    // With 1, 2 and 3 interlocked, 1 on, 2 unknown and 3 off, ON for 3 gives OFF 1, OFF 2, ON 3.
    // The ON is added even when the channel is on already, which restarts a configured pulse.
    for (const int other : othersNotOff(rules, board, channel))
        schedule.frames.push_back(switchFrame(other, false));
    schedule.frames.push_back(switchFrame(channel, true, pulse));
}

Schedule allOn(const Rules& rules)
{
    Schedule schedule;
    std::vector<int> keptOff;
    for (int channel = 1; channel <= frame::kChannelCount; ++channel) {
        const auto group = groupOf(rules, channel);
        if (!group) {
            schedule.frames.push_back(switchFrame(channel, true));
            continue;
        }
        const auto& members = rules.interlocks[*group];
        // Groups are in ascending order, so the front is the lowest channel. For a group of 2 and
        // 5 the frames begin ON 1, OFF 5, ON 2, ON 3, ON 4, ON 6, and 5 lands in keptOff.
        if (members.front() != channel) {
            keptOff.push_back(channel);
            continue;
        }
        // The group's others go off whatever is known: all ON leaves them
        // known to be off.
        for (const int other : members)
            if (other != channel)
                schedule.frames.push_back(switchFrame(other, false));
        schedule.frames.push_back(switchFrame(channel, true));
    }
    if (!keptOff.empty())
        schedule.notice =
            QStringLiteral("interlocks keep %1 %2 off")
                .arg(keptOff.size() == 1 ? QStringLiteral("channel") : QStringLiteral("channels"),
                     channelList(keptOff));
    return schedule;
}

Plan rawCommand(const Rules& rules, const Board& board, const frame::Frame& bytes)
{
    const PlannedFrame raw = rawFrame(bytes);
    // Only a recognised ON is checked, and a conflict is refused here rather than solved with
    // added OFFs as in addOn.
    if (raw.on == true) {
        const auto others = othersNotOff(rules, board, raw.channel);
        if (!others.empty())
            return Refusal{
                QStringLiteral("raw frame %1 would switch channel %2 on while "
                               "interlocked %3 %4 %5 on or not known")
                    .arg(frame::frameText(bytes))
                    .arg(raw.channel)
                    .arg(others.size() == 1 ? QStringLiteral("channel")
                                            : QStringLiteral("channels"),
                         channelList(others))
                    .arg(others.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"))};
    }
    return Schedule{{raw}, {}};
}

} // namespace

Plan planCommand(const Rules& rules, const Board& board, const Command& command)
{
    Schedule schedule;
    switch (command.action) {
    case Action::On:
        addOn(rules, board, command.channel, std::nullopt, schedule);
        break;
    case Action::Off:
        schedule.frames.push_back(switchFrame(command.channel, false));
        break;
    case Action::Toggle: {
        const auto state = board.state(command.channel);
        if (!state)
            return Refusal{QStringLiteral("channel %1's state is not known: it takes ON or OFF "
                                          "before TOGGLE")
                               .arg(command.channel)};
        // submit passes the wished board, so TOGGLEs count frames still waiting: from off, two in
        // a row plan ON, then OFF.
        if (*state)
            schedule.frames.push_back(switchFrame(command.channel, false));
        else
            addOn(rules, board, command.channel, std::nullopt, schedule);
        break;
    }
    case Action::Pulse:
        // Both limits are allowed: 100 ms passes, 99 ms is refused.
        if (command.length < kShortestPulse || command.length > kLongestPulse)
            return Refusal{QStringLiteral("a pulse lasts from 0.1 seconds to 24 hours")};
        addOn(rules, board, command.channel, command.length, schedule);
        break;
    case Action::AllOn:
        return allOn(rules);
    case Action::AllOff:
        for (int channel = 1; channel <= frame::kChannelCount; ++channel)
            schedule.frames.push_back(switchFrame(channel, false));
        break;
    case Action::Raw:
        return rawCommand(rules, board, command.raw);
    }
    return schedule;
}

LineStep nextOnLine(const Rules& rules, const Board& line, const PlannedFrame& queued,
                    TimePoint now)
{
    if (queued.on != true)
        return LineStep{queued, now, false};
    const auto group = groupOf(rules, queued.channel);
    if (!group)
        return LineStep{queued, now, false};
    const auto others = othersNotOff(rules, line, queued.channel);
    // One OFF per call: once noteSent has recorded it, the next call returns the next conflicting
    // channel's OFF or queued itself. It also sets the group's lastOff, so the dead time counts
    // from it.
    if (!others.empty())
        return LineStep{switchFrame(others.front(), false), now, true};
    TimePoint at = now;
    // With the last OFF at 1000 ms and a dead time of 200 ms, an ON asked for at 1050 may go at
    // 1200, and one asked for at 1300 goes at once.
    if (const auto lastOff = line.lastOff.find(*group); lastOff != line.lastOff.end())
        at = std::max(now, lastOff->second + rules.deadTime);
    return LineStep{queued, at, false};
}

std::vector<Command> powerOnCommands(const Rules& rules, const std::map<int, bool>& restored)
{
    std::vector<Command> offs;
    std::vector<Command> ons;
    for (int channel = 1; channel <= frame::kChannelCount; ++channel) {
        std::optional<bool> on;
        switch (rules.powerOn[channel - 1]) {
        case PowerOn::Unknown:
            break;
        case PowerOn::Off:
            on = false;
            break;
        case PowerOn::On:
            on = true;
            break;
        case PowerOn::Restore:
            if (const auto state = restored.find(channel); state != restored.end())
                on = state->second;
            break;
        }
        // A channel set to Unknown, or to Restore with no entry in restored, gets no command.
        if (on)
            (*on ? ons : offs).push_back(Command{*on ? Action::On : Action::Off, channel, {}, {}});
    }
    // Planned in this order, an ON finds the channels just set to OFF known to be off and adds no
    // second OFF for them.
    offs.insert(offs.end(), ons.begin(), ons.end());
    return offs;
}

} // namespace rules
