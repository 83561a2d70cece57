// SPDX-License-Identifier: MIT
#include "frame/byte_text.h"
#include "mqtt/plan.h"
#include "mqtt/warning_limit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using mqtt::QueuedFrame;
using mqtt::Refusal;

namespace {

// Checks the bridge's pure functions, those that turn MQTT messages into frames for the relay
// board and board data into MQTT payloads, with no broker or serial port involved. outcome runs
// planForMessage and flattens its result to lines of text, which most of the frame tests compare.
// Restoring retained states, discovery, claims, the reconnect delay and the warning limit are
// called directly. Time and jitter are passed in as arguments, so nothing has to wait or depends
// on chance.
const mqtt::Topics kTopics{QStringLiteral("relays"), QStringLiteral("b1"),
                           QStringLiteral("homeassistant")};

// The frames a message asks for as log text, or "refused: <message>", or
// "not ours".
QStringList outcome(const QString& topic, const QByteArray& payload, bool allowRaw = false)
{
    const auto plan = mqtt::planForMessage(kTopics, topic, payload, allowRaw);
    if (!plan)
        return {QStringLiteral("not ours")};
    // The result is an optional around a variant, so the empty case must be gone before it is
    // dereferenced. A refusal is one line whatever the message asked for.
    if (const auto* refused = std::get_if<Refusal>(&*plan))
        return {QStringLiteral("refused: ") + refused->message};
    QStringList lines;
    for (const QueuedFrame& queued : std::get<std::vector<QueuedFrame>>(*plan)) {
        QString line = frame::frameText(queued.bytes);
        // Only frames that are known to change a channel carry a state. A raw frame the planner
        // cannot read as a switch command gives its bytes with no arrow.
        if (queued.state)
            line += QStringLiteral(" -> %1 %2")
                        .arg(queued.state->channel)
                        .arg(queued.state->on ? QStringLiteral("ON") : QStringLiteral("OFF"));
        lines << line;
    }
    return lines;
}

} // namespace

// The table slots ending in _data belong to the slot of the same name and are run by Qt Test
// before it.
class TstMqttPlan : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void topicsOfOneBoard();
    void setMessageQueuesFrames_data();
    void setMessageQueuesFrames();
    void allSwitchesSixteenChannelsInOrder();
    void badMessageSendsNothing_data();
    void badMessageSendsNothing();
    void otherTopicsAreNotCommands_data();
    void otherTopicsAreNotCommands();
    void rawFrameNeedsPermission();
    void rawSwitchFrameSetsItsChannelsState_data();
    void rawSwitchFrameSetsItsChannelsState();
    void retainedStateRestoresChannel_data();
    void retainedStateRestoresChannel();
    void receivedBytesReadAsHex();
    void discoveryNamesTheChannelsTopics();
    void onlyABridgesClaimIsAClaim_data();
    void onlyABridgesClaimIsAClaim();
    void reconnectDelayDoublesUpToFourSecondsLessJitter_data();
    void reconnectDelayDoublesUpToFourSecondsLessJitter();
    void warningFloodIsHeldBack();
};

void TstMqttPlan::topicsOfOneBoard()
{
    QCOMPARE(kTopics.availability(), QStringLiteral("relays/b1/availability"));
    QCOMPARE(kTopics.channelSet(16), QStringLiteral("relays/b1/16/set"));
    QCOMPARE(kTopics.channelState(3), QStringLiteral("relays/b1/3/state"));
    QCOMPARE(kTopics.allSet(), QStringLiteral("relays/b1/all/set"));
    QCOMPARE(kTopics.rawSet(), QStringLiteral("relays/b1/raw/set"));
    QCOMPARE(kTopics.received(), QStringLiteral("relays/b1/received"));
    // In MQTT + stands for exactly one level, so this filter catches 5/set, all/set and raw/set
    // but not 3/pulse/set, which is one level deeper.
    QCOMPARE(kTopics.setFilter(), QStringLiteral("relays/b1/+/set"));
    QCOMPARE(kTopics.discoveryConfig(7), QStringLiteral("homeassistant/switch/b1_7/config"));
    QCOMPARE(kTopics.homeAssistantStatus(), QStringLiteral("homeassistant/status"));
}

void TstMqttPlan::setMessageQueuesFrames_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("frame");
    // A frame is AA AA, the channel, AA for on or 55 for off, and a check byte that is the XOR of
    // channel and command: 05 ^ AA = AF, and for off 05 ^ 55 = 50.
    QTest::newRow("ON switches channel 5 on")
        << "relays/b1/5/set" << QByteArray("ON") << "AA AA 05 AA AF -> 5 ON";
    QTest::newRow("OFF switches channel 5 off")
        << "relays/b1/5/set" << QByteArray("OFF") << "AA AA 05 55 50 -> 5 OFF";
    QTest::newRow("on in lower case")
        << "relays/b1/1/set" << QByteArray("on") << "AA AA 01 AA AB -> 1 ON";
    QTest::newRow("off in lower case")
        << "relays/b1/1/set" << QByteArray("off") << "AA AA 01 55 54 -> 1 OFF";
    // Channel 10 tells XOR from a sum: 0A ^ AA = A0, while adding the two would give B4. For
    // channels like 5 both come to the same byte.
    QTest::newRow("1 is on") << "relays/b1/10/set" << QByteArray("1") << "AA AA 0A AA A0 -> 10 ON";
    QTest::newRow("0 is off") << "relays/b1/10/set" << QByteArray("0")
                              << "AA AA 0A 55 5F -> 10 OFF";
    QTest::newRow("true is on") << "relays/b1/16/set" << QByteArray("true")
                                << "AA AA 10 AA BA -> 16 ON";
    QTest::newRow("false is off") << "relays/b1/16/set" << QByteArray("false")
                                  << "AA AA 10 55 45 -> 16 OFF";
}

void TstMqttPlan::setMessageQueuesFrames()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, frame);
    // The whole list is compared, so a second frame for one channel would fail as well.
    QCOMPARE(outcome(topic, payload), QStringList{frame});
}

void TstMqttPlan::allSwitchesSixteenChannelsInOrder()
{
    // There is no single frame for all: the message becomes sixteen, from channel 01 up to 10 hex,
    // each with its own state.
    const QStringList on = outcome(QStringLiteral("relays/b1/all/set"), "ON");
    QCOMPARE(on.size(), 16);
    QCOMPARE(on.first(), QStringLiteral("AA AA 01 AA AB -> 1 ON"));
    QCOMPARE(on.last(), QStringLiteral("AA AA 10 AA BA -> 16 ON"));
    const QStringList off = outcome(QStringLiteral("relays/b1/all/set"), "off");
    QCOMPARE(off.size(), 16);
    // The list counts from 0, so index 9 is channel 10.
    QCOMPARE(off[9], QStringLiteral("AA AA 0A 55 5F -> 10 OFF"));
}

void TstMqttPlan::badMessageSendsNothing_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("reason");
    // This row holds the full message; most of the others hold only the part that tells the fault.
    QTest::newRow("channel 0") << "relays/b1/0/set" << QByteArray("ON")
                               << "relays/b1/0/set: channel \"0\" is not 1 to 16, all or raw, "
                                  "nothing sent";
    QTest::newRow("channel 17") << "relays/b1/17/set" << QByteArray("ON")
                                << "channel \"17\" is not 1 to 16";
    // Topics count channels in decimal, although the frame text shows them in hex. Read as hex,
    // "0a" would be channel 10.
    QTest::newRow("channel in hex")
        << "relays/b1/0a/set" << QByteArray("ON") << "channel \"0a\" is not 1 to 16";
    QTest::newRow("a word for a channel")
        << "relays/b1/lamp/set" << QByteArray("ON") << "channel \"lamp\" is not 1 to 16";
    // planForMessage refuses a toggle, whereas commandForMessage, tested in tst_mqtt_commands.cpp,
    // makes a command of the same payload.
    QTest::newRow("payload TOGGLE") << "relays/b1/3/set" << QByteArray("TOGGLE")
                                    << "relays/b1/3/set: payload \"TOGGLE\" is not ON or OFF, "
                                       "nothing sent";
    QTest::newRow("empty payload")
        << "relays/b1/3/set" << QByteArray() << "payload \"\" is not ON or OFF";
    // The newline is shown as \x0a, so a payload cannot break the message into two lines. It is
    // not trimmed either: "ON" with a newline is not "ON".
    QTest::newRow("ON with a newline")
        << "relays/b1/3/set" << QByteArray("ON\n") << "payload \"ON\\x0a\" is not ON or OFF";
    // Words are taken in all capitals or all lower case; "On" is neither.
    QTest::newRow("mixed case") << "relays/b1/3/set" << QByteArray("On")
                                << "payload \"On\" is not ON or OFF";
    QTest::newRow("all with a bad payload")
        << "relays/b1/all/set" << QByteArray("2") << "payload \"2\" is not ON or OFF";
    // 64 bytes is the limit. The refusal names the size and not the payload.
    QTest::newRow("over 64 bytes")
        << "relays/b1/3/set" << QByteArray(65, 'O') << "payload of 65 bytes is over the 64";
}

void TstMqttPlan::badMessageSendsNothing()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, reason);
    // Raw frames are permitted here, so a refusal cannot come from the missing permission and has
    // to come from the message.
    const QStringList result = outcome(topic, payload, true);
    QCOMPARE(result.size(), 1);
    QVERIFY2(result.first().startsWith(QStringLiteral("refused: ")), qPrintable(result.first()));
    QVERIFY2(result.first().contains(reason), qPrintable(result.first()));
}

void TstMqttPlan::otherTopicsAreNotCommands_data()
{
    // These topics give an empty plan and not a refusal, even with a payload as good as "ON". That
    // includes topics under the board's own prefix with a level too few or too many.
    QTest::addColumn<QString>("topic");
    QTest::newRow("another board") << "relays/b2/1/set";
    QTest::newRow("a state topic") << "relays/b1/1/state";
    QTest::newRow("deeper level") << "relays/b1/1/x/set";
    QTest::newRow("no channel level") << "relays/b1/set";
    QTest::newRow("another prefix") << "other/b1/1/set";
}

void TstMqttPlan::otherTopicsAreNotCommands()
{
    QFETCH(QString, topic);
    QCOMPARE(outcome(topic, "ON"), QStringList{QStringLiteral("not ours")});
}

void TstMqttPlan::rawFrameNeedsPermission()
{
    const QString raw = kTopics.rawSet();
    // Raw frames are off unless asked for, and the refusal names the option that turns them on.
    QVERIFY(outcome(raw, "AA AA 05 AA AF").first().contains(QStringLiteral("--allow-raw")));
    // A well-formed switch frame sets its channel's state as a command would.
    QCOMPARE(outcome(raw, "AA AA 05 AA AF", true),
             QStringList{QStringLiteral("AA AA 05 AA AF -> 5 ON")});
    // Bytes may be lower case or a single digit, so "5" is 05. The command 66 is neither on nor
    // off, so the frame goes out without a state.
    QCOMPARE(outcome(raw, "aa aa 5 66 63", true), QStringList{QStringLiteral("AA AA 05 66 63")});
    // Four bytes are refused and not padded, and in the next check "AFF" is refused and not cut to
    // two digits.
    QVERIFY(outcome(raw, "AA AA 05 AA", true).first().contains(QStringLiteral("exactly five")));
    QVERIFY(
        outcome(raw, "AA AA 05 AA AFF", true).first().contains(QStringLiteral("bad byte 'AFF'")));
    QVERIFY(outcome(raw, "AA AA 05 AA ZZ", true).first().contains(QStringLiteral("nothing sent")));
}

void TstMqttPlan::rawSwitchFrameSetsItsChannelsState_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("state");
    QTest::newRow("on to channel 5") << QByteArray("AA AA 05 AA AF") << "5 ON";
    QTest::newRow("off to channel 16, lower case") << QByteArray("aa aa 10 55 45") << "16 OFF";
    // 05 ^ AA is AF, so 00 is a wrong check byte. In the rows below the check byte is right (06 ^
    // 66 = 60, 00 ^ AA = AA, 11 ^ AA = BB), so it is the command, the channel or the header alone
    // that keeps the state away.
    QTest::newRow("wrong check byte") << QByteArray("AA AA 05 AA 00") << "";
    QTest::newRow("command 66") << QByteArray("AA AA 06 66 60") << "";
    QTest::newRow("channel 0") << QByteArray("AA AA 00 AA AA") << "";
    QTest::newRow("channel 17") << QByteArray("AA AA 11 AA BB") << "";
    QTest::newRow("another header") << QByteArray("AB AA 05 AA AF") << "";
}

void TstMqttPlan::rawSwitchFrameSetsItsChannelsState()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, state);
    const auto plan = mqtt::planForMessage(kTopics, kTopics.rawSet(), payload, true);
    // A raw frame is queued even when it makes no sense as a switch command; the rows differ only
    // in whether it carries a state.
    QVERIFY(plan && std::holds_alternative<std::vector<mqtt::QueuedFrame>>(*plan));
    const auto& frames = std::get<std::vector<mqtt::QueuedFrame>>(*plan);
    QCOMPARE(frames.size(), std::size_t{1});
    QVERIFY(frames.front().raw);
    const auto& sets = frames.front().state;
    // No state becomes an empty string, which equals the "" in the table. Both arms of the ?: must
    // be a QString.
    QCOMPARE(sets ? QStringLiteral("%1 %2").arg(sets->channel).arg(sets->on ? "ON" : "OFF")
                  : QString(),
             state);
}

void TstMqttPlan::retainedStateRestoresChannel_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("frame");
    QTest::newRow("ON restores on") << "relays/b1/4/state" << QByteArray("ON") << "AA AA 04 AA AE";
    QTest::newRow("OFF restores off")
        << "relays/b1/12/state" << QByteArray("OFF") << "AA AA 0C 55 59";
    // A set topic takes "on" as well, but here only ON and OFF count; anything else is skipped
    // without a refusal.
    QTest::newRow("foreign payload is skipped") << "relays/b1/4/state" << QByteArray("on") << "";
    QTest::newRow("channel 17 is skipped") << "relays/b1/17/state" << QByteArray("ON") << "";
    QTest::newRow("a set topic is no state") << "relays/b1/4/set" << QByteArray("ON") << "";
}

void TstMqttPlan::retainedStateRestoresChannel()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, frame);
    const auto restored = mqtt::restoredFrame(kTopics, topic, payload);
    // A null QString compares equal to the empty one in the table, so a skipped message and an
    // expected "" match.
    QCOMPARE(restored ? frame::frameText(restored->bytes) : QString(), frame);
    // The state is looked at only when a frame came back, and a restored frame is expected to have
    // one. Its payload is either ON or OFF by then, so comparing with "ON" is enough.
    if (restored)
        QCOMPARE(restored->state->on, payload == "ON");
}

void TstMqttPlan::receivedBytesReadAsHex()
{
    // The casts are needed because 0xAA does not fit a signed char, and braces do not allow a
    // constant to be narrowed.
    const char bytes[] = {char(0xAA), char(0xAA), char(0x05), char(0xAA), char(0xAF)};
    QCOMPARE(mqtt::receivedPayload(QByteArrayView(bytes, 5)), QByteArray("AA AA 05 AA AF"));
    // The length is given because the text begins with a zero byte, which would otherwise end it
    // at once. Small values keep their leading zero: 0F, not F.
    QCOMPARE(mqtt::receivedPayload(QByteArrayView("\x00\x0f", 2)), QByteArray("00 0F"));
}

void TstMqttPlan::discoveryNamesTheChannelsTopics()
{
    // Parsing the payload back makes the test independent of key order and spacing. A missing key
    // reads as an empty string and fails its comparison.
    const QJsonObject config =
        QJsonDocument::fromJson(
            mqtt::discoveryPayload(kTopics, 7, QStringLiteral("Pump"), QStringLiteral("1.2.3")))
            .object();
    // The same b1_7 is a level of the discovery topic in topicsOfOneBoard, so board and channel
    // together keep the id apart from those of other boards.
    QCOMPARE(config[u"unique_id"].toString(), QStringLiteral("b1_7"));
    QCOMPARE(config[u"name"].toString(), QStringLiteral("Pump"));
    QCOMPARE(config[u"command_topic"].toString(), QStringLiteral("relays/b1/7/set"));
    QCOMPARE(config[u"state_topic"].toString(), QStringLiteral("relays/b1/7/state"));
    QCOMPARE(config[u"availability_topic"].toString(), QStringLiteral("relays/b1/availability"));
    QCOMPARE(config[u"payload_on"].toString(), QStringLiteral("ON"));
    QCOMPARE(config[u"payload_off"].toString(), QStringLiteral("OFF"));
    const QJsonObject device = config[u"device"].toObject();
    // The identifier has the board but no channel. Home Assistant groups entities that share an
    // identifier, so the channels of one board appear as one device.
    QCOMPARE(device[u"identifiers"].toArray().first().toString(), QStringLiteral("relay-mqtt_b1"));
    QCOMPARE(device[u"model"].toString(), QStringLiteral("16-channel serial relay board"));
    QCOMPARE(device[u"sw_version"].toString(), QStringLiteral("1.2.3"));
    QVERIFY(!device[u"name"].toString().isEmpty());
}

void TstMqttPlan::onlyABridgesClaimIsAClaim_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("claim");
    const QString run = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    // A claim reads as process@host, a space and the run, here "4242@pi-hall" followed by the 36
    // characters of the id. The rows below each spoil one part of that form.
    QTest::newRow("as a bridge makes it")
        << mqtt::bridgeClaim(4242, QStringLiteral("pi-hall"), run) << true;
    // An empty payload is how MQTT clears a retained message, so it must not be taken for another
    // bridge.
    QTest::newRow("empty, as a clean-up leaves it") << QByteArray() << false;
    QTest::newRow("any word") << QByteArray("stop") << false;
    QTest::newRow("no run") << QByteArray("4242@pi-hall") << false;
    QTest::newRow("a run cut short") << QByteArray("4242@pi-hall 0f8fad5b-d9cb") << false;
    QTest::newRow("no process") << QByteArray("@pi-hall ") + run.toLatin1() << false;
    QTest::newRow("no host") << QByteArray("4242@ ") + run.toLatin1() << false;
    // The match has to cover the whole payload; a good claim with text after it does not count.
    QTest::newRow("something after")
        << mqtt::bridgeClaim(1, QStringLiteral("h"), run) + " x" << false;
    QTest::newRow("a line break inside") << QByteArray("4242@pi\nhall ") + run.toLatin1() << false;
}

void TstMqttPlan::onlyABridgesClaimIsAClaim()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, claim);
    QCOMPARE(mqtt::isBridgeClaim(payload), claim);
}

void TstMqttPlan::reconnectDelayDoublesUpToFourSecondsLessJitter_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<double>("jitter");
    QTest::addColumn<int>("milliseconds");
    // The wait is 500 ms doubled once for each failure, at most 4000 ms: 500, 1000, 2000, 4000.
    // Jitter then takes off up to half, so 1 failure with jitter 0.5 gives 1000 * (1 - 0.25) =
    // 750.
    QTest::newRow("first retry after 0.5 s") << 0 << 0.0 << 500;
    QTest::newRow("then 1 s") << 1 << 0.0 << 1000;
    QTest::newRow("then 2 s") << 2 << 0.0 << 2000;
    QTest::newRow("capped at 4 s") << 3 << 0.0 << 4000;
    // Doubling 500 a thousand times would overflow an integer, so the cap has to act before the
    // number gets that far.
    QTest::newRow("still 4 s after many") << 1000 << 0.0 << 4000;
    QTest::newRow("full jitter halves the wait") << 3 << 1.0 << 2000;
    QTest::newRow("some jitter shortens it") << 1 << 0.5 << 750;
    // Jitter is limited to 1 before it is used: 500 ms halved is 250, where an unchecked 7 would
    // make the wait negative.
    QTest::newRow("jitter beyond 1 counts as 1") << 0 << 7.0 << 250;
}

void TstMqttPlan::reconnectDelayDoublesUpToFourSecondsLessJitter()
{
    QFETCH(int, failures);
    QFETCH(double, jitter);
    QFETCH(int, milliseconds);
    QCOMPARE(mqtt::reconnectDelay(failures, jitter), std::chrono::milliseconds(milliseconds));
}

void TstMqttPlan::warningFloodIsHeldBack()
{
    using namespace std::chrono_literals;
    mqtt::WarningLimit limit(3, 10s);
    // Times are made up and passed to admit, so ten seconds go by without a pause in the test. The
    // hour keeps the start away from the clock's zero point.
    const auto start = mqtt::WarningLimit::Clock::time_point{} + 1h;
    QStringList shown;
    for (int i = 0; i < 100; ++i) {
        // The 100 warnings fall within 990 ms, well inside the 10 s window, so the first three
        // pass and the other 97 give an empty optional.
        if (auto line = limit.admit(QStringLiteral("w%1").arg(i), start + i * 10ms))
            shown << *line;
    }
    QCOMPARE(shown, (QStringList{"w0", "w1", "w2"}));
    // At 11 s the window is over. The first warning let through carries the count of those held
    // back, 100 - 3 = 97.
    QCOMPARE(limit.admit(QStringLiteral("later"), start + 11s),
             std::optional<QString>(QStringLiteral("later (97 more warnings held back before this "
                                                   "one)")));
    // The count is reported once and starts again from zero, so the next warning at the same
    // moment comes out unchanged.
    QCOMPARE(limit.admit(QStringLiteral("next"), start + 11s), std::optional<QString>("next"));
}

QTEST_GUILESS_MAIN(TstMqttPlan)
#include "tst_mqtt_plan.moc"
