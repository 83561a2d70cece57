// SPDX-License-Identifier: MIT
#include "rules/command_plan.h"
#include "rules_text.h"

#include <QTest>

using namespace std::chrono_literals;
using rules_text::boardFrom;
using rules_text::commandFrom;
using rules_text::rulesFrom;

namespace {

// Checks the rules one stage at a time, without a queue. A command and a board become a plan, a
// planned frame is held back or preceded by an OFF when its turn on the line comes, a sent frame
// updates the board, and power-on settings become commands. The tables use the notation of
// rules_text, and time is passed in as plain values, so no test waits for a clock.
const QString kAllOff = QStringLiteral("0000000000000000");
const QString kUnknown = QStringLiteral("????????????????");
// The moment that counts as now. Being an hour past the clock's epoch, it leaves room to subtract
// the few hundred milliseconds of the dead time rows.
const rules::TimePoint kStart{std::chrono::hours(1)};

} // namespace

// Qt Test runs each _data slot before the slot of the same name and then calls that one once per
// row. Each call builds its own rules and board, so the rows do not depend on their order.
class TstRulesPlan : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void commandComesToFrames_data();
    void commandComesToFrames();
    void lineHoldsInterlockAndDeadTime_data();
    void lineHoldsInterlockAndDeadTime();
    void sentFrameTeachesTheBoard();
    void powerOnBringsEveryRuledChannel_data();
    void powerOnBringsEveryRuledChannel();
};

void TstRulesPlan::commandComesToFrames_data()
{
    // Columns are fetched by name, so these names must match the QFETCH calls in
    // commandComesToFrames.
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("frames");

    // ON, OFF and interlock.
    QTest::newRow("ON without rules is one frame") << "" << kUnknown << "ON 5"
                                                   << "5 ON";
    // An OFF cannot break an interlock, so channel 5 gets no frame although its state is not
    // known.
    QTest::newRow("OFF is one frame, even in a group") << "5,6" << kUnknown << "OFF 6"
                                                       << "6 OFF";
    QTest::newRow("ON in a group switches off the other, not known") << "5,6" << kUnknown << "ON 5"
                                                                     << "6 OFF, 5 ON";
    // The sixth and seventh characters are 1, so channels 6 and 7 are on. Only 6 shares a group
    // with 5; 7 stays as it is.
    QTest::newRow("ON in a group switches off the other, on") << "5,6"
                                                              << "0000011000000000"
                                                              << "ON 5"
                                                              << "6 OFF, 5 ON";
    // Channel 5 is known to be off, so an OFF for it would only cost time on the line.
    QTest::newRow("ON in a group leaves a known OFF alone") << "5,6" << kAllOff << "ON 6"
                                                            << "6 ON";
    // Channel 1 is on and 2 is not known. Both get an OFF, because a state not known counts as on.
    QTest::newRow("ON in a group of three switches off both others") << "1,2,3"
                                                                     << "1?00000000000000"
                                                                     << "ON 3"
                                                                     << "1 OFF, 2 OFF, 3 ON";
    QTest::newRow("ON outside the groups touches no group") << "5,6;7,8" << kUnknown << "ON 9"
                                                            << "9 ON";
    // The planned frame carries no length of its own. The 2000 ms come from the rules when the
    // frame is noted as sent, as sentFrameTeachesTheBoard shows.
    QTest::newRow("ON of a pulsed channel is an ON: the pulse is the channel's")
        << "pulse 3=2000" << kAllOff << "ON 3"
        << "3 ON";

    // TOGGLE.
    QTest::newRow("TOGGLE of an ON is OFF") << ""
                                            << "0010000000000000"
                                            << "TOGGLE 3"
                                            << "3 OFF";
    QTest::newRow("TOGGLE of an OFF is ON") << "" << kAllOff << "TOGGLE 3"
                                            << "3 ON";
    // Channel 5 is off, so the toggle becomes an ON, and from there it is planned like "ON 5" with
    // channel 6 on.
    QTest::newRow("TOGGLE to ON obeys the interlock") << "5,6"
                                                      << "0000010000000000"
                                                      << "TOGGLE 5"
                                                      << "6 OFF, 5 ON";
    // There is no state to invert, and a guess could switch the relay the wrong way.
    QTest::newRow("TOGGLE of a state not known is refused")
        << "" << kUnknown << "TOGGLE 3"
        << "refused: channel 3's state is not known: it takes ON or OFF before TOGGLE";

    // Pulse.
    QTest::newRow("pulse is an ON that ends itself") << "" << kAllOff << "PULSE 4 1500"
                                                     << "4 ON for 1500";
    QTest::newRow("pulse obeys the interlock") << "7,8" << kUnknown << "PULSE 7 100"
                                               << "8 OFF, 7 ON for 100";
    // Both limits are inclusive: 24 * 60 * 60 * 1000 = 86400000 ms passes here and 100 ms passes
    // in the row above, while 99 and 86400001 are refused below.
    QTest::newRow("pulse of 24 hours") << "" << kAllOff << "PULSE 1 86400000"
                                       << "1 ON for 86400000";
    QTest::newRow("pulse under 0.1 s is refused")
        << "" << kAllOff << "PULSE 1 99"
        << "refused: a pulse lasts from 0.1 seconds to 24 hours";
    QTest::newRow("pulse over 24 hours is refused")
        << "" << kAllOff << "PULSE 1 86400001"
        << "refused: a pulse lasts from 0.1 seconds to 24 hours";

    // All.
    QTest::newRow("all ON without groups is 16 ONs in order")
        << "" << kUnknown << "ALL ON"
        << "1 ON, 2 ON, 3 ON, 4 ON, 5 ON, 6 ON, 7 ON, 8 ON, 9 ON, 10 ON, 11 ON, 12 ON, 13 ON, "
           "14 ON, 15 ON, 16 ON";
    // Each group is handled at the place of its lowest channel, OFFs first: 6 OFF comes directly
    // before 5 ON, and 6 has no later turn of its own. The notice names the channels that stay
    // off.
    QTest::newRow("all ON switches on the lowest of each group and says so")
        << "5,6;7,8" << kUnknown << "ALL ON"
        << "1 ON, 2 ON, 3 ON, 4 ON, 6 OFF, 5 ON, 8 OFF, 7 ON, 9 ON, 10 ON, 11 ON, 12 ON, 13 ON, "
           "14 ON, 15 ON, 16 ON | interlocks keep channels 6 and 8 off";
    // Channels 15 and 16 are known to be off and still get their OFF. ALL ON sends a frame for all
    // sixteen channels, whereas a single ON leaves a known OFF alone.
    QTest::newRow("all ON with one group of three")
        << "14,15,16" << kAllOff << "ALL ON"
        << "1 ON, 2 ON, 3 ON, 4 ON, 5 ON, 6 ON, 7 ON, 8 ON, 9 ON, 10 ON, 11 ON, 12 ON, 13 ON, "
           "15 OFF, 16 OFF, 14 ON | interlocks keep channels 15 and 16 off";
    // With no ON in the plan the interlock has nothing to order, so the channels simply go from 1
    // to 16.
    QTest::newRow("all OFF is 16 OFFs in order")
        << "5,6" << kUnknown << "ALL OFF"
        << "1 OFF, 2 OFF, 3 OFF, 4 OFF, 5 OFF, 6 OFF, 7 OFF, 8 OFF, 9 OFF, 10 OFF, 11 OFF, "
           "12 OFF, 13 OFF, 14 OFF, 15 OFF, 16 OFF";

    // Raw frames.
    QTest::newRow("raw switch frame outside groups passes")
        << "5,6" << kUnknown << "RAW AA AA 03 AA A9"
        << "3 ON";
    // The last byte is the channel xor the command: 05 xor 55 = 50. The frame is therefore
    // recognised as a switch and shown as "5 OFF".
    QTest::newRow("raw OFF in a group passes") << "5,6"
                                               << "0000011000000000"
                                               << "RAW AA AA 05 55 50"
                                               << "5 OFF";
    QTest::newRow("raw ON in a group whose other is off passes")
        << "5,6" << kAllOff << "RAW AA AA 05 AA AF"
        << "5 ON";
    // Channel 6 is on. "ON 5" would get an OFF for 6 put before it, but a raw frame is either
    // passed as it stands or refused.
    QTest::newRow("raw ON in a group whose other is on is refused")
        << "5,6"
        << "0000010000000000"
        << "RAW AA AA 05 AA AF"
        << "refused: raw frame AA AA 05 AA AF would switch channel 5 on while interlocked "
           "channel 6 is on or not known";
    // States not known block a raw ON just as an ON does, and the reason lists each channel in the
    // way.
    QTest::newRow("raw ON in a group whose others are not known is refused")
        << "1,2,3" << kUnknown << "RAW AA AA 01 AA AB"
        << "refused: raw frame AA AA 01 AA AB would switch channel 1 on while interlocked "
           "channels 2 and 3 are on or not known";
    // The check byte fits, as 05 xor 66 = 63, but 66 is neither AA (on) nor 55 (off), so no
    // interlock applies.
    QTest::newRow("raw frame that is no switch passes as it is")
        << "5,6" << kUnknown << "RAW AA AA 05 66 63"
        << "raw AA AA 05 66 63";
    // 05 xor AA is AF, not 00, so the frame does not count as an ON of channel 5 and is not held
    // against channel 6.
    QTest::newRow("raw frame with a wrong check byte is no switch")
        << "5,6" << kUnknown << "RAW AA AA 05 AA 00"
        << "raw AA AA 05 AA 00";
}

void TstRulesPlan::commandComesToFrames()
{
    QFETCH(QString, rules);
    QFETCH(QString, board);
    QFETCH(QString, command);
    QFETCH(QString, frames);
    // Comparing the whole text pins the order of the frames, the notice and the wording of a
    // refusal all at once.
    QCOMPARE(rules_text::planText(
                 rules::planCommand(rulesFrom(rules), boardFrom(board), commandFrom(command))),
             frames);
}

void TstRulesPlan::lineHoldsInterlockAndDeadTime_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("line");
    // How long ago the group's last OFF went out; -1 for never.
    QTest::addColumn<int>("offAgoMs");
    // The command is planned against a board that is all off, while line holds the states the
    // frame meets when its turn comes.
    QTest::addColumn<QString>("queued");
    QTest::addColumn<QString>("step");

    // The group's last OFF was 0 ms ago and the frame still goes at once: the dead time holds back
    // ONs only.
    QTest::newRow("OFF goes at once") << "5,6 dead 500" << kUnknown << 0 << "OFF 5"
                                      << "5 OFF +0";
    QTest::newRow("ON outside groups goes at once") << "5,6 dead 500" << kUnknown << 0 << "ON 9"
                                                    << "9 ON +0";
    // 500 ms of dead time less the 100 ms already gone leaves 400.
    QTest::newRow("ON waits the dead time after the group's OFF")
        << "5,6 dead 500" << kAllOff << 100 << "ON 5"
        << "5 ON +400";
    // 700 ms have passed, more than the 500 asked for, so the wait is zero and not negative.
    QTest::newRow("ON after the dead time goes at once")
        << "5,6 dead 500" << kAllOff << 700 << "ON 6"
        << "6 ON +0";
    QTest::newRow("ON of a group never switched off goes at once")
        << "5,6 dead 500" << kAllOff << -1 << "ON 6"
        << "6 ON +0";
    // The step returned is the OFF of channel 6, marked as inserted. The ON of 5 is not part of
    // this step and has to be asked for again once the OFF is sent.
    QTest::newRow("ON while the other is on: its OFF goes first")
        << "5,6 dead 500"
        << "0000010000000000" << -1 << "ON 5"
        << "inserted 6 OFF +0";
    QTest::newRow("ON while the other is not known: its OFF goes first")
        << "5,6 dead 500"
        << "0000?00000000000" << -1 << "ON 6"
        << "inserted 5 OFF +0";
    // Planning has already decoded the raw frame into a switch of channel 5, so it waits 500 - 200
    // = 300 ms.
    QTest::newRow("raw ON is held like any ON")
        << "5,6 dead 500" << kAllOff << 200 << "RAW AA AA 05 AA AF"
        << "5 ON +300";
}

void TstRulesPlan::lineHoldsInterlockAndDeadTime()
{
    QFETCH(QString, rules);
    QFETCH(QString, line);
    QFETCH(int, offAgoMs);
    QFETCH(QString, queued);
    QFETCH(QString, step);

    const rules::Rules ruled = rulesFrom(rules);
    rules::Board board = boardFrom(line);
    // lastOff is keyed by the group's index, and these rows have one group, index 0. With -1 the
    // entry stays absent, which means the group was never switched off.
    if (offAgoMs >= 0)
        board.lastOff[0] = kStart - rules::milliseconds(offAgoMs);
    // With all channels off an ON gets no OFF before it, so the last frame is the queued command
    // itself. A refused plan would make std::get throw.
    const auto plan = rules::planCommand(ruled, boardFrom(kAllOff), commandFrom(queued));
    const auto& frames = std::get<rules::Schedule>(plan).frames;
    const auto next = rules::nextOnLine(ruled, board, frames.back(), kStart);
    // Dividing one duration by another gives a plain number, here the wait in whole milliseconds.
    const QString text = (next.inserted ? QStringLiteral("inserted ") : QString()) +
                         rules_text::frameText(next.frame) +
                         QStringLiteral(" +%1").arg((next.at - kStart) / 1ms);
    QCOMPARE(text, step);
}

void TstRulesPlan::sentFrameTeachesTheBoard()
{
    const rules::Rules ruled = rulesFrom(QStringLiteral("5,6 dead 500 pulse 3=2000"));
    rules::Board board;

    // Channel 3 is pulsed by the rules, so a plain ON is enough to set an end 2000 ms later.
    rules::noteSent(ruled, board, rules::switchFrame(3, true), kStart);
    QCOMPARE(board.state(3), std::optional(true));
    QCOMPARE(board.pulseEnds.at(3), kStart + 2s);

    // Channel 4 has no pulse in the rules; the length carried by the frame sets the end.
    rules::noteSent(ruled, board, rules::switchFrame(4, true, 1500ms), kStart);
    QCOMPARE(board.pulseEnds.at(4), kStart + 1500ms);
    // A plain ON of an unpulsed channel ends the pulse under way: the relay
    // stays on as last asked.
    rules::noteSent(ruled, board, rules::switchFrame(4, true), kStart + 1s);
    QVERIFY(!board.pulseEnds.contains(4));
    // A raw ON of a pulsed channel is pulsed too.
    rules::noteSent(ruled, board, rules::rawFrame({0xAA, 0xAA, 0x03, 0xAA, 0xA9}), kStart + 1s);
    // The second ON restarts the pulse: sent at 1 s, it ends at 1 s + 2000 ms = 3 s and replaces
    // the end at 2 s.
    QCOMPARE(board.pulseEnds.at(3), kStart + 3s);
    // An OFF removes the pulse end as well. Channel 4's was dropped above, so the map must now be
    // empty.
    rules::noteSent(ruled, board, rules::switchFrame(3, false), kStart + 2s);
    QCOMPARE(board.state(3), std::optional(false));
    QVERIFY(board.pulseEnds.empty());

    // Channel 3 was switched off but belongs to no group, so no dead time starts.
    QVERIFY(board.lastOff.empty());
    rules::noteSent(ruled, board, rules::switchFrame(6, false), kStart + 4s);
    QCOMPARE(board.lastOff.at(0), kStart + 4s);
    // An OFF of channel 6 says nothing about its partner, which stays not known.
    QCOMPARE(board.state(5), std::nullopt);
}

void TstRulesPlan::powerOnBringsEveryRuledChannel_data()
{
    QTest::addColumn<QString>("powerOn");
    QTest::addColumn<QString>("commands");

    QTest::newRow("nothing is sent by default") << "????????????????"
                                                << "";
    // Channels 5 and 6 are restored to on and off. Sending the OFFs first lets channels drop out
    // before others go on, and within each half the channels keep their order.
    QTest::newRow("OFFs go before ONs") << "1?0?rr??????????"
                                        << "OFF 3, OFF 6, ON 1, ON 5";
    // Channel 16 has no entry in the restored states, so there is nothing to go back to.
    QTest::newRow("restore without a known state sends nothing") << "???????????????r"
                                                                 << "";
}

void TstRulesPlan::powerOnBringsEveryRuledChannel()
{
    QFETCH(QString, powerOn);
    QFETCH(QString, commands);

    rules::Rules ruled;
    // Character i sets channel i + 1; a character other than 1, 0 or r means Unknown, for which
    // nothing is sent.
    for (int i = 0; i < powerOn.size(); ++i)
        ruled.powerOn[i] = powerOn[i] == u'1'   ? rules::PowerOn::On
                           : powerOn[i] == u'0' ? rules::PowerOn::Off
                           : powerOn[i] == u'r' ? rules::PowerOn::Restore
                                                : rules::PowerOn::Unknown;
    // Channel 5 was last on, 6 off; 16 has no state.
    const std::map<int, bool> restored{{5, true}, {6, false}};
    QStringList texts;
    // Anything but On is printed as OFF, so the text tells just these two apart.
    for (const rules::Command& command : rules::powerOnCommands(ruled, restored))
        texts << QStringLiteral("%1 %2")
                     .arg(command.action == rules::Action::On ? "ON" : "OFF")
                     .arg(command.channel);
    QCOMPARE(texts.join(QStringLiteral(", ")), commands);
}

// No application object is created, as these tests need no event loop. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TstRulesPlan)
#include "tst_rules_plan.moc"
