// SPDX-License-Identifier: MIT
#include "rules/board_queue.h"
#include "rules_text.h"

#include <QRandomGenerator>
#include <QTest>

using namespace std::chrono_literals;
using rules::BoardQueue;
using rules_text::commandFrom;
using rules_text::rulesFrom;

namespace {

// Drives BoardQueue through its cycle: submit plans a command and queues its frames, next offers
// the frame to send and its time, and sent or notTaken reports what became of it. The queue
// answers for two boards, line for what the sent frames left and wished for that state with the
// waiting frames applied. Pulses end only when endPulses is called. The tests pass every time in
// themselves, and the last one runs random commands against a separate model of the line.
const rules::TimePoint kStart{std::chrono::hours(1)};

// The waiting frames, front first, as text.
QString waiting(BoardQueue queue)
{
    // The queue is taken by value, so emptying this copy leaves the caller's queue as it was.
    QStringList texts;
    // A day past the start, dead times from earlier sends are over. Inserted OFFs are left out of
    // the text because they never waited, but they must still be reported as sent.
    while (const auto step = queue.next(kStart + 24h)) {
        if (!step->inserted)
            texts << rules_text::frameText(step->frame);
        // next only looks at the front; without this call it would offer the same frame again and
        // the loop would not end.
        queue.sent(*step, kStart + 24h);
    }
    return texts.join(QStringLiteral(", "));
}

QString submitted(BoardQueue& queue, const QString& command)
{
    return rules_text::planText(queue.submit(commandFrom(command)));
}

// Sends everything that waits, each frame as soon as it may go and gap
// after the one before; the time the last one went out.
rules::TimePoint drain(BoardQueue& queue, rules::TimePoint now, QStringList* sent = nullptr)
{
    // next never offers a time before the one it is given, so now cannot run backwards. With a 500
    // ms dead time, an OFF at +0 moves now to +200, and the ON of its group then comes at +500.
    while (const auto step = queue.next(now)) {
        now = step->at;
        queue.sent(*step, now);
        if (sent)
            *sent << rules_text::frameText(step->frame) +
                         QStringLiteral(" +%1").arg((now - kStart) / 1ms);
        now += 200ms;
    }
    return now;
}

// A raw switch frame as a RAW command's text.
QString rawSwitch(int channel, bool on)
{
    // Channel 5 on gives 05, AA and 05 xor AA = AF, so the text reads "RAW AA AA 05 AA AF". The
    // zero padding keeps each byte at two digits.
    const int command = on ? 0xAA : 0x55;
    return QStringLiteral("RAW AA AA %1 %2 %3")
        .arg(channel, 2, 16, QLatin1Char('0'))
        .arg(command, 2, 16)
        .arg(channel ^ command, 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

// Each slot builds its own queue, so the order of the tests does not matter.
class TstRulesQueue : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void newerWishTakesThePlaceOfTheWaitingOne();
    void waitingFramesAfterCommands_data();
    void waitingFramesAfterCommands();
    void floodStaysBounded();
    void droppingSaysHowManyWaited();
    void rawFramesKeepTheirTurnAndAreCapped();
    void interlockedOnWaitsTheDeadTimeOnTheLine();
    void endedPulseIsAnOffAtTheHead();
    void endedPulseGivesWayToANewerWish();
    void lostLineForgetsStatesButNotTheDeadTime();
    void frameNotTakenMakesItsChannelUnknown();
    void droppedFramesLeaveTheLineAsItIs();
    void wishesWaitingTooLongAreTakenOut();
    void lineNeverBreaksAnInterlockWhateverComes();
};

void TstRulesQueue::frameNotTakenMakesItsChannelUnknown()
{
    BoardQueue queue(rulesFrom(QStringLiteral("5,6 dead 500")));
    submitted(queue, QStringLiteral("OFF 6"));
    // With this OFF sent, channel 6 is known to be off, so the ON of 5 needs no OFF before it.
    queue.sent(*queue.next(kStart), kStart);
    submitted(queue, QStringLiteral("ON 5"));
    // One second is past the 500 ms dead time, so the step is the ON itself.
    const auto step = queue.next(kStart + 1s);
    QCOMPARE(rules_text::frameText(step->frame), QStringLiteral("5 ON"));
    // The frame leaves the queue, but nobody can tell whether the relay moved, so both boards
    // forget channel 5.
    queue.notTaken(*step);
    QVERIFY(queue.empty());
    QCOMPARE(queue.line().state(5), std::nullopt);
    QCOMPARE(queue.wished().state(5), std::nullopt);
    // Not known counts as on: the next ON of the group switches it off first.
    QCOMPARE(submitted(queue, QStringLiteral("ON 6")), QStringLiteral("5 OFF, 6 ON"));
}

void TstRulesQueue::droppedFramesLeaveTheLineAsItIs()
{
    BoardQueue queue(rulesFrom(QStringLiteral("pulse 3=2000")));
    submitted(queue, QStringLiteral("ON 3"));
    // Sending the ON starts the 2000 ms pulse; the two commands after it stay in the queue.
    queue.sent(*queue.next(kStart), kStart);
    submitted(queue, QStringLiteral("ON 1"));
    submitted(queue, QStringLiteral("OFF 3"));
    QCOMPARE(queue.dropWaiting(), std::size_t(2));
    QVERIFY(queue.empty());
    // Without the dropped OFF the wish falls back to what the line last did, which was ON. Channel
    // 1 was never sent and is not known again.
    QCOMPARE(queue.wished().state(3), std::optional(true));
    QCOMPARE(queue.wished().state(1), std::nullopt);
    // The pulse under way still ends.
    QCOMPARE(queue.endPulses(kStart + 2s), std::vector<int>{3});
}

void TstRulesQueue::wishesWaitingTooLongAreTakenOut()
{
    BoardQueue queue;
    submitted(queue, QStringLiteral("ON 1"));
    // Channel 1 is now on at the line, so the OFF submitted next can be told apart from the state
    // it would change.
    queue.sent(*queue.next(kStart), kStart);
    // The second argument is the time the wait starts from, which takeOutWaitingSince compares
    // with its limit.
    queue.submit(commandFrom(QStringLiteral("OFF 1")), kStart);
    queue.submit(commandFrom(QStringLiteral("ON 2")), kStart);
    queue.submit(commandFrom(QStringLiteral("ON 3")), kStart);
    queue.submit(commandFrom(QStringLiteral("RAW AA AA 06 66 60")), kStart);
    // A newer wish for channel 3 restarts its wait.
    queue.submit(commandFrom(QStringLiteral("OFF 3")), kStart + 30s);
    queue.submit(commandFrom(QStringLiteral("ON 5")), kStart + 50s);

    // The limit is 20 s. The frames queued at 0 s are taken, while those stamped 30 s and 50 s
    // stay.
    const std::vector<rules::PlannedFrame> taken = queue.takeOutWaitingSince(kStart + 20s);
    QStringList texts;
    for (const rules::PlannedFrame& frame : taken)
        texts << rules_text::frameText(frame);
    QCOMPARE(texts.join(QStringLiteral(", ")), QStringLiteral("1 OFF, 2 ON, raw AA AA 06 66 60"));
    QCOMPARE(waiting(queue), QStringLiteral("3 OFF, 5 ON"));
    // The line is as it was, and so is what is wished of the channels.
    QCOMPARE(queue.wished().state(1), std::optional(true));
    // Channel 2 was never switched on the line, so without its waiting ON nothing is known of it.
    QCOMPARE(queue.wished().state(2), std::nullopt);
    QCOMPARE(queue.line().state(1), std::optional(true));
    QCOMPARE(queue.wished().state(3), std::optional(false));
    // The raw frame's place is free again.
    QVERIFY(queue.takeOutWaitingSince(kStart + 40s).size() == 1);
    // The check above took out the OFF of channel 3, stamped 30 s, and left the ON of 5, stamped
    // 50 s. If the raw frame removed earlier still counted, the last submit here would be refused.
    for (std::size_t i = 0; i < BoardQueue::kMaxRawFrames; ++i)
        QVERIFY(std::holds_alternative<rules::Schedule>(
            queue.submit(commandFrom(QStringLiteral("RAW AA AA 06 66 60")), kStart + 60s)));
}

void TstRulesQueue::newerWishTakesThePlaceOfTheWaitingOne()
{
    BoardQueue queue;
    submitted(queue, QStringLiteral("ON 1"));
    submitted(queue, QStringLiteral("ON 2"));
    // The OFF replaces the waiting ON where it stands, so channel 1 keeps its turn ahead of
    // channel 2.
    submitted(queue, QStringLiteral("OFF 1"));
    QCOMPARE(waiting(queue), QStringLiteral("1 OFF, 2 ON"));
    QCOMPARE(queue.wished().state(1), std::optional(false));
    QCOMPARE(queue.wished().state(2), std::optional(true));
    // Nothing has been sent, so the line's board knows nothing although the wish is clear.
    QCOMPARE(queue.line().state(1), std::nullopt);
}

void TstRulesQueue::waitingFramesAfterCommands_data()
{
    QTest::addColumn<QString>("commands");
    QTest::addColumn<QString>("waiting");

    // Channels 3 and 7 hold the first two places and only change their state; 9 is new and joins
    // at the back.
    QTest::newRow("the latest wish takes the old one's place") << "ON 3; ON 7; OFF 3; OFF 9; OFF 7"
                                                               << "3 OFF, 7 OFF, 9 OFF";
    // Channels 12 and 2 keep their places at the front, ALL ON adds the other fourteen in order,
    // and ALL OFF then turns each waiting frame round without adding one.
    QTest::newRow("all replaces the sixteen")
        << "OFF 12; ON 2; ALL ON; ALL OFF"
        << "12 OFF, 2 OFF, 1 OFF, 3 OFF, 4 OFF, 5 OFF, 6 OFF, 7 OFF, 8 OFF, 9 OFF, 10 OFF, "
           "11 OFF, 13 OFF, 14 OFF, 15 OFF, 16 OFF";
    // Two equal raw frames are not merged, since each may matter to the board. They switch no
    // channel, so the wish for channel 1 can still be replaced in front of them.
    QTest::newRow("raw frames keep their turn")
        << "ON 1; RAW AA AA 06 66 60; RAW AA AA 06 66 60; OFF 1"
        << "1 OFF, raw AA AA 06 66 60, raw AA AA 06 66 60";
    // Replacing the first command would leave the raw frame's OFF last.
    QTest::newRow("a command after a raw frame queues behind it")
        << "ON 5; RAW AA AA 05 55 50; ON 5; OFF 5; ON 5"
        << "5 ON, 5 OFF, 5 ON";
}

void TstRulesQueue::waitingFramesAfterCommands()
{
    QFETCH(QString, commands);
    QFETCH(QString, waiting);
    BoardQueue queue;
    for (const QString& command : commands.split(QStringLiteral("; ")))
        submitted(queue, command);
    // The fetched variable waiting hides the helper of that name, so the call needs the :: in
    // front.
    QCOMPARE(::waiting(queue), waiting);
}

void TstRulesQueue::floodStaysBounded()
{
    BoardQueue queue;
    // i / 16 counts the rounds: even rounds switch on, odd ones off. The last command has i =
    // 19999, which is round 1249 and so an OFF.
    for (int i = 0; i < 20000; ++i)
        queue.submit(rules::Command{
            (i / 16) % 2 == 0 ? rules::Action::On : rules::Action::Off, i % 16 + 1, {}, {}});
    // A channel has at most one waiting frame here, so the queue cannot outgrow the sixteen
    // channels.
    QCOMPARE(queue.size(), std::size_t{16});
    // 20000 commands are 1250 rounds of sixteen: the last round switched off.
    QStringList expected;
    for (int channel = 1; channel <= 16; ++channel)
        expected << QStringLiteral("%1 OFF").arg(channel);
    QCOMPARE(waiting(queue), expected.join(QStringLiteral(", ")));
}

void TstRulesQueue::droppingSaysHowManyWaited()
{
    BoardQueue queue;
    // Fills the raw frames' limit exactly; commands to channels do not count towards it.
    for (std::size_t i = 0; i < BoardQueue::kMaxRawFrames; ++i)
        submitted(queue, QStringLiteral("RAW AA AA 06 66 60"));
    // Commands still find room beside the raw frames.
    QCOMPARE(submitted(queue, QStringLiteral("ON 2")), QStringLiteral("2 ON"));
    // The extra one is the waiting ON of channel 2.
    QCOMPARE(queue.dropWaiting(), BoardQueue::kMaxRawFrames + 1);
    QVERIFY(queue.empty());
    // Dropping must also reset the count of raw frames, or this one would be refused.
    QCOMPARE(submitted(queue, QStringLiteral("RAW AA AA 06 66 60")),
             QStringLiteral("raw AA AA 06 66 60"));
}

void TstRulesQueue::rawFramesKeepTheirTurnAndAreCapped()
{
    BoardQueue queue;
    submitted(queue, QStringLiteral("ON 1"));
    // 01 xor 55 = 54, so this raw frame is a valid OFF of channel 1. The next ON may not replace
    // the first one, as the OFF would then have the last word.
    submitted(queue, QStringLiteral("RAW AA AA 01 55 54"));
    submitted(queue, QStringLiteral("ON 1"));
    QCOMPARE(waiting(queue), QStringLiteral("1 ON, 1 OFF, 1 ON"));
    // Starts at 1 because one raw frame already waits; the loop brings the total to the limit.
    for (std::size_t i = 1; i < BoardQueue::kMaxRawFrames; ++i)
        QCOMPARE(submitted(queue, QStringLiteral("RAW AA AA 05 66 63")),
                 QStringLiteral("raw AA AA 05 66 63"));
    QCOMPARE(submitted(queue, QStringLiteral("RAW AA AA 05 66 63")),
             QStringLiteral("refused: 16 raw frames already wait for the line, so frame "
                            "AA AA 05 66 63 is not queued"));
    // A sent raw frame makes room for one more.
    queue.sent(*queue.next(kStart), kStart);
    // The first send took only the ON of channel 1 off the front. This one sends the raw OFF and
    // so frees a place.
    queue.sent(*queue.next(kStart), kStart);
    QCOMPARE(submitted(queue, QStringLiteral("RAW AA AA 05 66 63")),
             QStringLiteral("raw AA AA 05 66 63"));
}

void TstRulesQueue::interlockedOnWaitsTheDeadTimeOnTheLine()
{
    BoardQueue queue(rulesFrom(QStringLiteral("5,6 dead 500")));
    submitted(queue, QStringLiteral("ON 5"));
    QStringList sent;
    drain(queue, kStart, &sent);
    // Channel 6 was not known, so its OFF goes first. The 200 ms gap alone would allow the ON at
    // +200, but the dead time moves it to +500.
    QCOMPARE(sent.join(QStringLiteral(", ")), QStringLiteral("6 OFF +0, 5 ON +500"));
    sent.clear();
    QCOMPARE(submitted(queue, QStringLiteral("ON 6")), QStringLiteral("5 OFF, 6 ON"));
    drain(queue, kStart + 1s, &sent);
    // Now 5 is known to be on and goes off at +1000, which starts a new dead time: 1000 + 500 =
    // 1500.
    QCOMPARE(sent.join(QStringLiteral(", ")), QStringLiteral("5 OFF +1000, 6 ON +1500"));
}

void TstRulesQueue::endedPulseIsAnOffAtTheHead()
{
    BoardQueue queue(rulesFrom(QStringLiteral("pulse 3=2000")));
    submitted(queue, QStringLiteral("ON 3"));
    // The pulse runs from the moment its ON is sent, so a waiting ON has no end yet.
    QCOMPARE(queue.nextPulseEnd(), std::nullopt);
    queue.sent(*queue.next(kStart), kStart);
    QCOMPARE(queue.nextPulseEnd(), std::optional(kStart + 2s));
    submitted(queue, QStringLiteral("ON 9"));
    // One millisecond early nothing ends; at exactly 2 s the pulse does.
    QVERIFY(queue.endPulses(kStart + 1999ms).empty());
    QCOMPARE(queue.endPulses(kStart + 2s), std::vector<int>{3});
    // The OFF goes ahead of the ON of channel 9, which was already waiting, so that the pulse is
    // not stretched by the queue.
    QCOMPARE(waiting(queue), QStringLiteral("3 OFF, 9 ON"));
    QCOMPARE(queue.wished().state(3), std::optional(false));
    // An ended pulse is forgotten, so it cannot end a second time.
    QCOMPARE(queue.nextPulseEnd(), std::nullopt);
}

void TstRulesQueue::endedPulseGivesWayToANewerWish()
{
    BoardQueue queue;
    submitted(queue, QStringLiteral("PULSE 4 1000"));
    queue.sent(*queue.next(kStart), kStart);
    submitted(queue, QStringLiteral("ON 4"));
    // A newer ON for channel 4 is waiting, so the pulse's end adds no OFF and reports no channel.
    // Otherwise the relay would drop out just before being switched on again.
    QVERIFY(queue.endPulses(kStart + 1s).empty());
    QCOMPARE(waiting(queue), QStringLiteral("4 ON"));
    QCOMPARE(queue.wished().state(4), std::optional(true));
}

void TstRulesQueue::lostLineForgetsStatesButNotTheDeadTime()
{
    BoardQueue queue(rulesFrom(QStringLiteral("5,6 dead 500")));
    submitted(queue, QStringLiteral("OFF 5"));
    queue.sent(*queue.next(kStart), kStart);
    submitted(queue, QStringLiteral("ON 1"));
    // Returns how many frames were thrown away, here the ON of channel 1.
    QCOMPARE(queue.lineLost(), std::size_t(1));
    QVERIFY(queue.empty());
    QCOMPARE(queue.line().state(5), std::nullopt);
    QCOMPARE(queue.wished().state(1), std::nullopt);
    submitted(queue, QStringLiteral("ON 5"));
    QStringList sent;
    drain(queue, kStart + 100ms, &sent);
    // Both channels of the group are not known after the loss, so 6 gets an OFF at +100, and the
    // ON of 5 follows 500 ms after that.
    QCOMPARE(sent.join(QStringLiteral(", ")), QStringLiteral("6 OFF +100, 5 ON +600"));
}

// Commands at full speed, far faster than the line's pace: ON, OFF and
// TOGGLE, all ON and all OFF, pulses and raw frames, with pulses ending on
// their own. On the line, whatever comes: never two channels of a group on
// (a channel not known counts as on), every ON of a group at least the dead
// time after the group's last OFF, and in the end each channel as the last
// frame the rules allowed for it left it.
void TstRulesQueue::lineNeverBreaksAnInterlockWhateverComes()
{
    const rules::Rules ruled = rulesFrom(QStringLiteral("5,6;7,8 dead 500 pulse 3=700"));
    const auto gap = 200ms;
    const int commandCount = 10'000;
    const QStringList kinds{QStringLiteral("ON"), QStringLiteral("OFF"), QStringLiteral("TOGGLE"),
                            QStringLiteral("PULSE")};
    // Fixed seeds make each run repeat the same commands, and the seed in a failure message tells
    // which run to look at.
    for (const quint32 seed : {1u, 2u, 3u}) {
        QRandomGenerator random(seed);
        BoardQueue queue(ruled);
        // A second board, kept by the test through noteSent, so that the checks do not rely on
        // what the queue says of its own line.
        rules::Board line;
        // The state each channel should end in, taken from accepted plans and ended pulses; empty
        // while nothing has set it.
        std::array<std::optional<bool>, 16> lastAllowed{};
        rules::TimePoint now = kStart;
        rules::TimePoint lineFree = kStart;
        rules::TimePoint nextCommand = kStart;
        int commands = 0;
        int refused = 0;
        int ons = 0;
        // Goes on after the last command until no frame waits and no pulse is under way, as an
        // ending pulse queues one more OFF.
        while (commands < commandCount || !queue.empty() || queue.nextPulseEnd()) {
            // Asking no earlier than lineFree keeps the gap of 200 ms between frames.
            const auto step = queue.next(std::max(now, lineFree));
            const auto pulseEnd = queue.nextPulseEnd();
            // The largest time is a neutral start for the minimum. The loop's condition means that
            // at least one of the three events exists to replace it.
            rules::TimePoint soonest = rules::TimePoint::max();
            if (commands < commandCount)
                soonest = nextCommand;
            if (step)
                soonest = std::min(soonest, step->at);
            if (pulseEnd)
                soonest = std::min(soonest, *pulseEnd);
            // Time jumps straight to the next event instead of ticking.
            now = soonest;

            if (pulseEnd && *pulseEnd <= now) {
                // Only the channels that were really switched off are returned; one with a newer
                // wish is missing and keeps its expected state.
                for (const int channel : queue.endPulses(now))
                    lastAllowed[channel - 1] = false;
                // endPulses has changed the queue, so the step fetched above may be out of date
                // and must be asked for again.
                continue;
            }
            if (commands < commandCount && nextCommand <= now) {
                QString text;
                // Mostly the interlocked channels, where the rules have work.
                const int channel =
                    random.bounded(3) == 0 ? random.bounded(1, 17) : random.bounded(3, 9);
                // Out of 100 rolls, 0 to 2 give an ALL command, 3 to 7 a raw switch frame, and the
                // rest a command to one channel.
                const int roll = random.bounded(100);
                if (roll < 3)
                    text = random.bounded(2) ? QStringLiteral("ALL ON") : QStringLiteral("ALL OFF");
                else if (roll < 8)
                    text = rawSwitch(channel, random.bounded(2) == 1);
                else
                    text = kinds[random.bounded(4)] + QStringLiteral(" %1").arg(channel) +
                           QStringLiteral(" %1").arg(random.bounded(100, 1500));
                const rules::Plan plan = queue.submit(commandFrom(text));
                if (const auto* schedule = std::get_if<rules::Schedule>(&plan)) {
                    // The frames are applied in order, OFFs for interlocked channels included: "6
                    // OFF, 5 ON" sets the expected state of both channels.
                    for (const auto& frame : schedule->frames)
                        if (frame.on)
                            lastAllowed[frame.channel - 1] = *frame.on;
                } else {
                    // A refused command must leave no trace, so the expected states stay as they
                    // are.
                    ++refused;
                }
                ++commands;
                // The upper bound is exclusive, so commands come 0 to 29 ms apart while the line
                // takes one frame per 200 ms.
                nextCommand = now + rules::milliseconds(random.bounded(0, 30));
                continue;
            }
            // With no pulse end or command due, the time can only have come from a step. The check
            // also guards the access below.
            QVERIFY(step);
            const rules::PlannedFrame& sent = step->frame;
            // Comparing the optional with true skips both OFFs and frames that are no switch.
            if (sent.on == true) {
                ++ons;
                if (const auto group = rules::groupOf(ruled, sent.channel)) {
                    // An empty optional differs from false, so a channel not known fails the check
                    // just like one that is on.
                    for (const int other : ruled.interlocks[*group])
                        if (other != sent.channel && line.state(other) != false)
                            QFAIL(qPrintable(QStringLiteral("seed %1: channel %2 went on while "
                                                            "%3 was on or not known")
                                                 .arg(seed)
                                                 .arg(sent.channel)
                                                 .arg(other)));
                    // Without an entry the group has not been switched off in this run, and there
                    // is no dead time to measure.
                    if (const auto off = line.lastOff.find(*group); off != line.lastOff.end())
                        QVERIFY2(now - off->second >= ruled.deadTime,
                                 qPrintable(QStringLiteral("seed %1: channel %2 on %3 ms after "
                                                           "its group's OFF")
                                                .arg(seed)
                                                .arg(sent.channel)
                                                .arg((now - off->second) / 1ms)));
                }
            }
            // Noted only after the checks, which need the board as it was before this frame. The
            // queue is then told of the same frame and time, so both boards can be compared at the
            // end.
            rules::noteSent(ruled, line, sent, now);
            queue.sent(*step, now);
            lineFree = now + gap;
        }
        // The first comparison shows that no accepted wish was lost or overtaken, the second that
        // the queue's own picture of the line agrees with the test's.
        QCOMPARE(line.on, lastAllowed);
        QCOMPARE(queue.line().on, line.on);
        // The run did reach the rules: commands were refused, frames sent.
        QVERIFY(refused > 0);
        // Guards against a run that passes only because hardly any ON was ever sent.
        QVERIFY(ons > 200);
    }
}

// No application object or event loop is needed, since even the long random run moves its time by
// hand.
QTEST_APPLESS_MAIN(TstRulesQueue)
#include "tst_rules_queue.moc"
