// SPDX-License-Identifier: MIT
// relay-mqtt under a board file's rules, between a private mosquitto and
// simulated boards: a pulse's OFF on time, a stop during a pulse, the
// interlock on the line under a flood of commands, several boards in one
// process (sixteen, one pulled away and one stalled), and a board file that
// cannot work.
#include "bridge_process.h"
#include "frame/byte_text.h"
#include "frame/check.h"
#include "rules/board_queue.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_listener.h"
#include "support/pty_pair.h"
#include "support/simulated_board.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace {

constexpr int kWaitMs = BridgeProcess::kWaitMs;
// The simulated board stamps a frame when its event loop reads it: on a
// busy machine that can be tens of ms after the frame came, and the next
// frame then looks that much closer to it than it was on the line.
constexpr int kBoardReadLagMs = 50;

// A frame the simulated board took, and when (its own clock, to the ms).
struct Taken
{
    QTime at;
    QString frame;
};

// "12:00:00.000  AA AA 05 AA AF  accepted: ..."
std::vector<Taken> takenFrames(const SimulatedBoard& board)
{
    std::vector<Taken> taken;
    for (const QString& line : board.lines()) {
        const QStringList parts = line.split(QStringLiteral("  "));
        if (parts.size() >= 3 && parts[2].startsWith(QStringLiteral("accepted")))
            taken.push_back(
                {QTime::fromString(parts[0], QStringLiteral("HH:mm:ss.zzz")), parts[1]});
    }
    return taken;
}

// The channel and state of a switch frame's text; channel 0 for others.
std::pair<int, bool> switchOf(const QString& frameText)
{
    const QStringList bytes = frameText.split(u' ');
    if (bytes.size() != 5 || (bytes[3] != u"AA" && bytes[3] != u"55"))
        return {0, false};
    return {bytes[2].toInt(nullptr, 16), bytes[3] == u"AA"};
}

// A [[board]] table of a board file, with any more lines of its own.
QByteArray boardTable(const QString& id, const QString& port, const QByteArray& lines = {})
{
    return "\n[[board]]\nid = \"" + id.toUtf8() + "\"\nport = \"" + port.toUtf8() + "\"\n" + lines;
}

} // namespace

class TstMqttRules : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pulseEndsOnTimeOnTheLine();
    void pulseTopicPulsesAnyChannel();
    void stopDuringPulseSendsTheOffFirst();
    void configTellsNamesAndRules();
    void powerOnStateIsSentAtStart();
    void interlockHoldsOnTheLineUnderAFlood();
    void boardsOfOneFileAreServedApart();
    void sixteenBoardsKeepTheirPaceBesideAPulledAndAStalledLine();
    void boardFileThatCannotWorkEndsWithItsPlace_data();
    void boardFileThatCannotWorkEndsWithItsPlace();

  private:
    // A board file for the case's board (and any more lines after its
    // [[board]] table); its path.
    QString writeBoardFile(const QByteArray& boardLines, const QByteArray& more = {});
    std::unique_ptr<BridgeProcess> startBridge(const QString& file, const QString& boardId);
    QString topic(const QString& rest) const
    {
        return QStringLiteral("relays/%1/%2").arg(boardId_, rest);
    }

    MosquittoBroker broker_;
    std::unique_ptr<QTemporaryDir> caseDir_;
    QString boardPort_;
    std::unique_ptr<SimulatedBoard> board_;
    std::unique_ptr<MqttListener> listener_;
    QString boardId_;
    int boardCount_ = 0;
};

void TstMqttRules::initTestCase()
{
    QVERIFY2(broker_.start(), qPrintable(broker_.errorString()));
}

void TstMqttRules::init()
{
    caseDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(caseDir_->isValid());
    boardPort_ = caseDir_->filePath(QStringLiteral("board"));
    board_ = std::make_unique<SimulatedBoard>();
    QVERIFY2(board_->start({QStringLiteral("--link"), boardPort_}),
             qPrintable(board_->errorString()));
    boardId_ = QStringLiteral("r%1").arg(++boardCount_);
    listener_ = std::make_unique<MqttListener>(broker_.port());
    QVERIFY(listener_->start(QStringLiteral("#")));
}

void TstMqttRules::cleanup()
{
    listener_.reset();
    board_.reset();
    caseDir_.reset();
}

QString TstMqttRules::writeBoardFile(const QByteArray& boardLines, const QByteArray& more)
{
    const QString path = caseDir_->filePath(QStringLiteral("boards.toml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("[broker]\nurl = \"" + broker_.url().toUtf8() + "\"\n" +
               boardTable(boardId_, boardPort_, boardLines) + more);
    return path;
}

std::unique_ptr<BridgeProcess> TstMqttRules::startBridge(const QString& file,
                                                         const QString& boardId)
{
    auto bridge = std::make_unique<BridgeProcess>(QStringList{QStringLiteral("--config"), file});
    if (!listener_->waitFor(QStringLiteral("relays/%1/availability").arg(boardId), "online"))
        qWarning("bridge did not come online: %s", qPrintable(bridge->log()));
    return bridge;
}

void TstMqttRules::pulseEndsOnTimeOnTheLine()
{
    auto bridge = startBridge(writeBoardFile("pulse = { 3 = \"2s\" }\n"), boardId_);
    QVERIFY(listener_->publish(topic(QStringLiteral("3/set")), "ON"));
    QVERIFY2(board_->waitForLine(QStringLiteral("AA AA 03 55 56  accepted"), kWaitMs),
             qPrintable(bridge->log()));
    const auto taken = takenFrames(*board_);
    QCOMPARE(taken.size(), std::size_t(2));
    QCOMPARE(taken[0].frame, QStringLiteral("AA AA 03 AA A9"));
    const int onFor = taken[0].at.msecsTo(taken[1].at);
    qInfo("OFF %d ms after the ON on the line (pulse 2 s)", onFor);
    QVERIFY2(onFor >= 1950 && onFor <= 2050, qPrintable(QString::number(onFor)));
    // The state says ON, then OFF.
    QTRY_COMPARE_WITH_TIMEOUT(listener_->payloads(topic(QStringLiteral("3/state"))),
                              (QList<QByteArray>{"ON", "OFF"}), kWaitMs);
}

void TstMqttRules::pulseTopicPulsesAnyChannel()
{
    auto bridge = startBridge(writeBoardFile({}), boardId_);
    QVERIFY(listener_->publish(topic(QStringLiteral("9/pulse/set")), "0.5"));
    QVERIFY2(board_->waitForLine(QStringLiteral("AA AA 09 55 5C  accepted"), kWaitMs),
             qPrintable(bridge->log()));
    const auto taken = takenFrames(*board_);
    QCOMPARE(taken.front().frame, QStringLiteral("AA AA 09 AA A3"));
    const int onFor = taken[0].at.msecsTo(taken[1].at);
    QVERIFY2(onFor >= 450 && onFor <= 550, qPrintable(QString::number(onFor)));
    // A pulse that cannot be is refused, nothing sent.
    QVERIFY(listener_->publish(topic(QStringLiteral("9/pulse/set")), "0"));
    QVERIFY(bridge->waitForLog(QStringLiteral("is not seconds from 0.1 to 86400")));
    QCOMPARE(takenFrames(*board_).size(), std::size_t(2));
}

void TstMqttRules::stopDuringPulseSendsTheOffFirst()
{
    auto bridge = startBridge(writeBoardFile("pulse = { 3 = \"1h\" }\n"), boardId_);
    QVERIFY(listener_->publish(topic(QStringLiteral("3/set")), "ON"));
    QVERIFY(board_->waitForLine(QStringLiteral("AA AA 03 AA A9  accepted"), kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(listener_->payloads(topic(QStringLiteral("3/state"))),
                              QList<QByteArray>{"ON"}, kWaitMs);
    bridge->process().terminate();
    QCOMPARE(bridge->finish(), 0);
    // The OFF reached the board before the bridge ended.
    QVERIFY2(board_->waitForLine(QStringLiteral("AA AA 03 55 56  accepted"), 1000),
             qPrintable(board_->log()));
    QTRY_COMPARE_WITH_TIMEOUT(listener_->payloads(topic(QStringLiteral("3/state"))),
                              (QList<QByteArray>{"ON", "OFF"}), kWaitMs);
}

void TstMqttRules::configTellsNamesAndRules()
{
    auto bridge = startBridge(writeBoardFile("names = { 5 = \"Pump up\" }\npulse = { 3 = \"2s\" }\n"
                                             "interlock = [[5, 6]]\ndead-time = \"0.5s\"\n"),
                              boardId_);
    QVERIFY(listener_->waitFor(
        topic(QStringLiteral("config")),
        R"({"dead-time":0.5,"interlock":[[5,6]],"model":"16-channel serial relay board",)"
        R"("names":{"5":"Pump up"},"pulse":{"3":2},"version":")" RELAY_VERSION R"("})"));
}

void TstMqttRules::powerOnStateIsSentAtStart()
{
    auto bridge = startBridge(
        writeBoardFile("interlock = [[5, 6]]\npower-on = { default = \"unknown\", 5 = \"on\", "
                       "6 = \"off\", 12 = \"off\" }\n"),
        boardId_);
    QVERIFY2(board_->waitForLine(QStringLiteral("AA AA 05 AA AF  accepted"), kWaitMs),
             qPrintable(bridge->log()));
    QStringList frames;
    for (const Taken& taken : takenFrames(*board_))
        frames << taken.frame;
    QCOMPARE(frames, (QStringList{"AA AA 06 55 53", "AA AA 0C 55 59", "AA AA 05 AA AF"}));
    QTRY_COMPARE_WITH_TIMEOUT(listener_->payloads(topic(QStringLiteral("5/state"))),
                              QList<QByteArray>{"ON"}, kWaitMs);
}

// Random commands at full speed to a board with two groups: on the board's
// line never two channels of a group on, every ON of a group at least the
// dead time after the group's last OFF, and in the end the states the
// rules allowed last.
void TstMqttRules::interlockHoldsOnTheLineUnderAFlood()
{
    // No raw frames: their cap makes what is refused depend on how fast
    // the line goes, and the wishes here could not be worked out.
    const QByteArray ruleLines = "interlock = [[5, 6], [7, 8]]\ndead-time = \"0.3s\"\n"
                                 "gap = \"0.02s\"\n";
    auto bridge = startBridge(writeBoardFile(ruleLines), boardId_);
    rules::Rules ruled;
    ruled.interlocks = {{5, 6}, {7, 8}};
    ruled.deadTime = std::chrono::milliseconds(300);
    // The bridge's wishes, worked out the same way: the order of one
    // client's messages is kept, so what the rules allow is known here too.
    rules::BoardQueue model(ruled);

    QRandomGenerator random(30);
    const int commandCount = 10'000;
    for (int i = 0; i < commandCount; ++i) {
        const int channel = random.bounded(5, 9);
        const int roll = random.bounded(100);
        QString rest = QStringLiteral("%1/set").arg(channel);
        QByteArray payload;
        rules::Command command{rules::Action::On, channel, {}, {}};
        if (roll < 2) {
            rest = QStringLiteral("all/set");
            payload = roll == 0 ? "ON" : "OFF";
            command.action = roll == 0 ? rules::Action::AllOn : rules::Action::AllOff;
        } else if (roll < 16) {
            // Long pulses: they do not end during the run, so the last
            // wishes stay known here.
            rest = QStringLiteral("%1/pulse/set").arg(channel);
            payload = "3600";
            command.action = rules::Action::Pulse;
            command.length = std::chrono::hours(1);
        } else {
            const int kind = random.bounded(3);
            payload = kind == 0 ? "ON" : kind == 1 ? "OFF" : "TOGGLE";
            command.action = kind == 0   ? rules::Action::On
                             : kind == 1 ? rules::Action::Off
                                         : rules::Action::Toggle;
        }
        model.submit(command);
        QVERIFY(listener_->client().publish(topic(rest), payload, 1, false) >= 0);
    }
    // Once every message has come and every wish is on the line, the
    // board's channels are as the rules last allowed.
    const auto boardStates = [&] {
        std::map<int, bool> states;
        for (const Taken& taken : takenFrames(*board_)) {
            const auto [channel, on] = switchOf(taken.frame);
            if (channel)
                states[channel] = on;
        }
        return states;
    };
    std::map<int, bool> wished;
    for (int channel = 1; channel <= frame::kChannelCount; ++channel)
        if (const auto state = model.wished().state(channel))
            wished[channel] = *state;
    QTRY_VERIFY2_WITH_TIMEOUT(boardStates() == wished, qPrintable(bridge->log()), 120'000);

    std::map<int, bool> line;
    std::map<std::size_t, QTime> lastOff;
    int ons = 0;
    int shortestAfterOff = 1'000'000;
    for (const Taken& taken : takenFrames(*board_)) {
        const auto [channel, on] = switchOf(taken.frame);
        const auto group = rules::groupOf(ruled, channel);
        if (channel && group && on) {
            ++ons;
            for (const int other : ruled.interlocks[*group])
                QVERIFY2(other == channel || !line[other],
                         qPrintable(QStringLiteral("%1: channel %2 on while %3 is on")
                                        .arg(taken.at.toString(), QString::number(channel),
                                             QString::number(other))));
            if (lastOff.contains(*group)) {
                const int afterOff = lastOff[*group].msecsTo(taken.at);
                shortestAfterOff = std::min(shortestAfterOff, afterOff);
                QVERIFY2(afterOff >= 300 - kBoardReadLagMs, qPrintable(QString::number(afterOff)));
            }
        }
        if (channel && group && !on)
            lastOff[*group] = taken.at;
        if (channel)
            line[channel] = on;
    }
    qInfo("%d commands; %zu frames on the line, %d ONs in groups; shortest ON after its group's "
          "OFF %d ms (dead time 300 ms)",
          commandCount, takenFrames(*board_).size(), ons, shortestAfterOff);
    QVERIFY(ons > 0);
}

void TstMqttRules::boardsOfOneFileAreServedApart()
{
    // Two more boards beside the case's own; the third's line is stalled.
    SimulatedBoard second;
    const QString secondPort = caseDir_->filePath(QStringLiteral("second"));
    QVERIFY2(second.start({QStringLiteral("--link"), secondPort}),
             qPrintable(second.errorString()));
    PtyPair stalled;
    QVERIFY(stalled.isValid());
    const QString stalledPort = caseDir_->filePath(QStringLiteral("stalled"));
    QVERIFY(QFile::link(stalled.devicePath(), stalledPort));
    const QString secondId = boardId_ + QStringLiteral("b");
    const QString stalledId = boardId_ + QStringLiteral("c");
    const QString file =
        writeBoardFile("names = { 1 = \"Fan\" }\n",
                       boardTable(secondId, secondPort) + boardTable(stalledId, stalledPort));
    auto bridge = startBridge(file, boardId_);
    for (const QString& id : {secondId, stalledId})
        QVERIFY2(listener_->waitFor(QStringLiteral("relays/%1/availability").arg(id), "online"),
                 qPrintable(bridge->log()));
    QVERIFY(stalled.fillUntilBlocked() > 0);
    // The stalled board gets commands it cannot take...
    for (int channel = 1; channel <= frame::kChannelCount; ++channel)
        QVERIFY(listener_->publish(QStringLiteral("relays/%1/%2/set").arg(stalledId).arg(channel),
                                   "ON"));
    // ...while the others are switched, each on its own.
    QVERIFY(listener_->publish(topic(QStringLiteral("1/set")), "ON"));
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/2/set").arg(secondId), "ON"));
    QVERIFY2(board_->waitForLine(QStringLiteral("AA AA 01 AA AB  accepted"), kWaitMs),
             qPrintable(bridge->log()));
    QVERIFY2(second.waitForLine(QStringLiteral("AA AA 02 AA A8  accepted"), kWaitMs),
             qPrintable(bridge->log()));
    QCOMPARE(takenFrames(*board_).size(), std::size_t(1));
    QCOMPARE(takenFrames(second).size(), std::size_t(1));
    QVERIFY(listener_->waitFor(topic(QStringLiteral("1/state")), "ON"));
    QVERIFY(listener_->waitFor(QStringLiteral("relays/%1/2/state").arg(secondId), "ON"));
    QVERIFY(listener_->payloads(QStringLiteral("relays/%1/1/state").arg(stalledId)).isEmpty());
    // Each board has its own session and last will.
    ::kill(pid_t(bridge->process().processId()), SIGKILL);
    for (const QString& id : {boardId_, secondId, stalledId})
        QVERIFY(listener_->waitFor(QStringLiteral("relays/%1/availability").arg(id), "offline"));
}

// Sixteen boards of one file in one process: each is switched on its own;
// while one board's line is pulled away and another's stops taking bytes,
// the others keep their pace, and the pulled one is served again once back.
void TstMqttRules::sixteenBoardsKeepTheirPaceBesideAPulledAndAStalledLine()
{
    constexpr int kBoards = 16;
    constexpr int kPulled = 14; // the board unplugged (from 0)
    constexpr int kStalled = 15;
    constexpr int kGapMs = 50;
    const auto id = [&](int board) {
        return board == 0 ? boardId_ : QStringLiteral("%1-%2").arg(boardId_).arg(board + 1);
    };
    const auto boardTopic = [&](int board, const QString& rest) {
        return QStringLiteral("relays/%1/%2").arg(id(board), rest);
    };
    const auto portOf = [&](int board) {
        return board == 0 ? boardPort_ : caseDir_->filePath(QStringLiteral("board%1").arg(board));
    };
    // The case's own board first, then the other simulated ones.
    std::vector<std::unique_ptr<SimulatedBoard>> more;
    std::vector<SimulatedBoard*> boards{board_.get()};
    for (int board = 1; board < kStalled; ++board) {
        boards.push_back(more.emplace_back(std::make_unique<SimulatedBoard>()).get());
        QVERIFY2(boards.back()->start({QStringLiteral("--link"), portOf(board)}),
                 qPrintable(boards.back()->errorString()));
    }
    PtyPair stalled;
    QVERIFY(stalled.isValid());
    QVERIFY(QFile::link(stalled.devicePath(), portOf(kStalled)));
    const QByteArray pace = "gap = \"0.05s\"\n";
    QByteArray tables;
    for (int board = 1; board < kBoards; ++board)
        tables += boardTable(id(board), portOf(board), pace);
    auto bridge = startBridge(writeBoardFile(pace, tables), boardId_);
    for (int board = 1; board < kBoards; ++board)
        QVERIFY2(listener_->waitFor(boardTopic(board, QStringLiteral("availability")), "online"),
                 qPrintable(bridge->log()));

    // Each board switched on its own: board N gets channel N, and nothing else.
    for (int board = 0; board < kPulled; ++board)
        QVERIFY(
            listener_->publish(boardTopic(board, QStringLiteral("%1/set").arg(board + 1)), "ON"));
    for (int board = 0; board < kPulled; ++board) {
        QTRY_VERIFY2_WITH_TIMEOUT(!takenFrames(*boards[board]).empty(), qPrintable(bridge->log()),
                                  kWaitMs);
        QCOMPARE(switchOf(takenFrames(*boards[board]).front().frame),
                 std::make_pair(board + 1, true));
    }

    // One line stops taking bytes and has all sixteen channels to switch;
    // another board is unplugged.
    QVERIFY(stalled.fillUntilBlocked() > 0);
    QVERIFY(listener_->publish(boardTopic(kStalled, QStringLiteral("all/set")), "ON"));
    QVERIFY(::kill(pid_t(boards[kPulled]->processId()), SIGTERM) == 0);
    QVERIFY2(listener_->waitFor(boardTopic(kPulled, QStringLiteral("availability")), "offline"),
             qPrintable(bridge->log()));

    // The others switch all their channels, each at its own pace.
    const QTime sent = QTime::currentTime();
    for (int board = 0; board < kPulled; ++board)
        QVERIFY(listener_->publish(boardTopic(board, QStringLiteral("all/set")), "ON"));
    const auto allOn = [&](int board) {
        std::map<int, bool> states;
        for (const Taken& taken : takenFrames(*boards[board]))
            if (const auto [channel, on] = switchOf(taken.frame); channel)
                states[channel] = on;
        return states.size() == 16 &&
               std::all_of(states.begin(), states.end(), [](const auto& s) { return s.second; });
    };
    int slowest = 0;
    int widestGap = 0;
    for (int board = 0; board < kPulled; ++board) {
        QTRY_VERIFY2_WITH_TIMEOUT(allOn(board), qPrintable(boards[board]->log()), kWaitMs);
        const auto taken = takenFrames(*boards[board]);
        // One gap may look short by the board's read lag; the span of all
        // of them cannot, unless the frames were not paced.
        const int span = taken.front().at.msecsTo(taken.back().at);
        const int paced = int(taken.size() - 1) * kGapMs;
        QVERIFY2(span >= paced - kBoardReadLagMs,
                 qPrintable(QStringLiteral("board %1: %2 frames in %3 ms")
                                .arg(board + 1)
                                .arg(taken.size())
                                .arg(span)));
        for (std::size_t i = 2; i < taken.size(); ++i)
            widestGap = std::max(widestGap, taken[i - 1].at.msecsTo(taken[i].at));
        slowest = std::max(slowest, sent.msecsTo(taken.back().at));
    }
    qInfo("%d boards switched all on beside a pulled and a stalled one: the last frame %d ms "
          "after the commands, frames at most %d ms apart (gap %d ms)",
          kPulled, slowest, widestGap, kGapMs);
    for (int channel = 1; channel <= frame::kChannelCount; ++channel)
        QVERIFY(listener_->payloads(boardTopic(kStalled, QStringLiteral("%1/state").arg(channel)))
                    .isEmpty());

    // The unplugged board comes back under its name and is served again.
    SimulatedBoard back;
    QVERIFY2(back.start({QStringLiteral("--link"), portOf(kPulled)}),
             qPrintable(back.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(
        listener_->payloads(boardTopic(kPulled, QStringLiteral("availability"))),
        (QList<QByteArray>{"online", "offline", "online"}), kWaitMs);
    QVERIFY(listener_->publish(boardTopic(kPulled, QStringLiteral("15/set")), "ON"));
    QTRY_VERIFY2_WITH_TIMEOUT(!takenFrames(back).empty(), qPrintable(bridge->log()), kWaitMs);
    QCOMPARE(switchOf(takenFrames(back).front().frame), std::make_pair(15, true));

    // Every board has its own session and last will.
    listener_->clear();
    ::kill(pid_t(bridge->process().processId()), SIGKILL);
    for (int board = 0; board < kBoards; ++board)
        QVERIFY(listener_->waitFor(boardTopic(board, QStringLiteral("availability")), "offline"));
}

void TstMqttRules::boardFileThatCannotWorkEndsWithItsPlace_data()
{
    QTest::addColumn<QByteArray>("boardLines");
    QTest::addColumn<QString>("message");

    QTest::newRow("bad TOML") << QByteArray("names = {\n") << ":7:10: not TOML: ";
    QTest::newRow("an unknown key")
        << QByteArray("colour = \"red\"\n") << ":7:1: unknown key 'colour' in [[board]]";
    QTest::newRow("channel 17") << QByteArray("names = { 17 = \"x\" }\n")
                                << ":7:11: bad channel '17' in names: channels are 1 to 16";
    QTest::newRow("a group of one") << QByteArray("interlock = [[5]]\n")
                                    << ":7:14: an interlock group needs two channels or more";
    QTest::newRow("a channel in two groups")
        << QByteArray("interlock = [[5, 6], [6, 7]]\n")
        << ":7:23: channel 6 is already in an interlock group at 7:18";
    QTest::newRow("a pulse of 50 ms") << QByteArray("pulse = { 3 = \"50ms\" }\n")
                                      << ":7:15: a pulse must last from 0.1 seconds to 24 hours";
    QTest::newRow("a pulse of 25 h") << QByteArray("pulse = { 3 = \"25h\" }\n")
                                     << ":7:15: a pulse must last from 0.1 seconds to 24 hours";
    QTest::newRow("two boards on one port")
        << QByteArray("[[board]]\nid = \"other\"\nport = \"PORT\"\n")
        << ":9:8: port PORT is already the port of board 'ID' at 4:1";
    QTest::newRow("two boards with one id")
        << QByteArray("[[board]]\nid = \"ID\"\nport = \"/dev/ttyUSB9\"\n")
        << ":8:6: board id 'ID' is already used by the board at 4:1";
}

void TstMqttRules::boardFileThatCannotWorkEndsWithItsPlace()
{
    QFETCH(QByteArray, boardLines);
    QFETCH(QString, message);
    boardLines.replace("PORT", boardPort_.toUtf8()).replace("ID", boardId_.toUtf8());
    message.replace(QStringLiteral("PORT"), boardPort_).replace(QStringLiteral("ID"), boardId_);
    const QString file = writeBoardFile(boardLines);
    BridgeProcess bridge({QStringLiteral("--config"), file});
    QCOMPARE(bridge.finish(), 2);
    const QString log = bridge.log();
    QVERIFY2(log.startsWith(QStringLiteral("relay-mqtt: ") + file + message), qPrintable(log));
    // Nothing reached the board or the broker.
    QVERIFY(takenFrames(*board_).empty());
    QVERIFY(listener_->payloads(topic(QStringLiteral("availability"))).isEmpty());
}

QTEST_GUILESS_MAIN(TstMqttRules)
#include "tst_mqtt_rules.moc"
