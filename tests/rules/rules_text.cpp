// SPDX-License-Identifier: MIT
#include "rules_text.h"

#include "frame/byte_text.h"
#include "frame/typed_values.h"

#include <QStringList>

namespace rules_text {

// Turns the tests' short notation into rules, boards and commands, and turns plans and frames back
// into text, so a case can be compared as strings. The parsers read words by position and take
// well-formed input for granted. planText writes each frame through frameText; nothing is kept
// between calls.
rules::Rules rulesFrom(const QString& text)
{
    rules::Rules rules;
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words[i] == u"dead") {
            // Stepping i here consumes the number, which the loop would otherwise read as an
            // interlock group.
            rules.deadTime = rules::milliseconds(words[++i].toInt());
        } else if (words[i] == u"pulse") {
            const QStringList pulse = words[++i].split(u'=');
            rules.pulses[pulse[0].toInt()] = rules::milliseconds(pulse[1].toInt());
        } else {
            // A word that is no keyword holds groups: "5,6;7,8" gives {5,6} and {7,8}, and their
            // order sets each group's index.
            for (const QString& group : words[i].split(u';')) {
                std::vector<int> members;
                for (const QString& channel : group.split(u','))
                    members.push_back(channel.toInt());
                rules.interlocks.push_back(members);
            }
        }
    }
    return rules;
}

rules::Board boardFrom(const QString& states)
{
    rules::Board board;
    // Character i stands for channel i + 1; a ? leaves the entry unset.
    for (int i = 0; i < states.size(); ++i)
        if (states[i] != u'?')
            board.on[i] = states[i] == u'1';
    return board;
}

rules::Command commandFrom(const QString& text)
{
    const QStringList words = text.split(u' ');
    rules::Command command;
    if (words[0] == u"ALL") {
        command.action = words[1] == u"ON" ? rules::Action::AllOn : rules::Action::AllOff;
    } else if (words[0] == u"RAW") {
        command.action = rules::Action::Raw;
        // std::get throws if the words do not form a frame.
        command.raw = std::get<frame::Frame>(frame::hexFrame(words.mid(1), false));
    } else {
        command.action = words[0] == u"ON"       ? rules::Action::On
                         : words[0] == u"OFF"    ? rules::Action::Off
                         : words[0] == u"TOGGLE" ? rules::Action::Toggle
                                                 : rules::Action::Pulse;
        command.channel = words[1].toInt();
        // The length is stored whatever the action, so "ON 5 700" carries one too.
        if (words.size() > 2)
            command.length = rules::milliseconds(words[2].toInt());
    }
    return command;
}

QString frameText(const rules::PlannedFrame& frame)
{
    // An empty on marks a frame that switches no channel, so only its bytes can be shown.
    if (!frame.on)
        return QStringLiteral("raw ") + frame::frameText(frame.bytes);
    QString text = QStringLiteral("%1 %2").arg(frame.channel).arg(*frame.on ? "ON" : "OFF");
    if (frame.pulse)
        text += QStringLiteral(" for %1").arg(frame.pulse->count());
    return text;
}

QString planText(const rules::Plan& plan)
{
    if (const auto* refusal = std::get_if<rules::Refusal>(&plan))
        return QStringLiteral("refused: ") + refusal->reason;
    const auto& schedule = std::get<rules::Schedule>(plan);
    QStringList frames;
    for (const auto& frame : schedule.frames)
        frames << frameText(frame);
    QString text = frames.join(QStringLiteral(", "));
    if (!schedule.notice.isEmpty())
        text += QStringLiteral(" | ") + schedule.notice;
    return text;
}

} // namespace rules_text
