// SPDX-License-Identifier: MIT
#include "bridge_process.h"
#include "frame/byte_text.h"
#include "frame/check.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_listener.h"
#include "support/peer_socket.h"
#include "support/pty_pair.h"
#include "support/simulated_board.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <csignal>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the bridge program against a mosquitto broker and a simulated board on a pseudo-terminal,
// and checks what each side sees. A command goes in through an MQTT client and is followed into
// the board's log, the topics the listener recorded or the bridge's own log. One broker serves the
// whole run, while init() makes a fresh board, listener, folder and board id for each case. A case
// holds its bridge in a local object, so the bridge ends before cleanup() runs. Cases that stop or
// secure a broker start one of their own.
constexpr int kWaitMs = BridgeProcess::kWaitMs;
// How many raw frames relay-mqtt lets wait for a line that takes no bytes.
constexpr int kMaxWaitingRawFrames = 16;
// The exit status of a bridge that another bridge took the board from.
constexpr int kTakenOverStatus = 3;
// A bridge is connected again this long after its broker's return, whatever
// the outage's length; 2 s of it are for a busy machine.
constexpr int kBackWithinMs = 5000 + 2000;
// A frozen bridge shows offline within this; 2 s of it are for a busy machine.
constexpr int kFrozenOfflineWithinMs = 15000 + 2000;

// The frames on a line, whatever zero bytes a stalled board left before them.
QStringList framesOnLine(QByteArray bytes)
{
    // Zero bytes go wherever they stand, so this suits only frames that hold none. Those of the
    // stalled cases do not: their check byte is the channel XOR the command, as in 04 XOR AA = AE,
    // and that is never 00 for channels 1 to 16 with AA, 55 or 66.
    bytes.replace(QByteArray(1, '\0'), QByteArray());
    QStringList frames;
    // Cuts the bytes into fives from the start and leaves a partial frame at the end out: 12 bytes
    // give two frames, with two bytes over. Callers that append to the same byte array see the
    // third frame once the rest of it has come.
    for (qsizetype at = 0; at + 5 <= bytes.size(); at += 5)
        frames << QString::fromLatin1(bytes.mid(at, 5).toHex(' ').toUpper());
    return frames;
}

// A loopback port where connections hang as at a host whose firewall drops
// them: its queue of connections is full and never taken, so the system
// answers no further one.
class SilentListener
{
  public:
    SilentListener() = default;
    // The sockets stay open until here. Closing one of the fillers earlier could free a place in
    // the queue, and a connection that should hang would then be answered.
    ~SilentListener()
    {
        for (const int fd : fds_)
            ::close(fd);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    // Binds to port 0 on loopback, so the system picks a free port and no fixed number can be in
    // use already. Returns false when binding, listening or reading the port back fails; the
    // results of the filling connections are not looked at.
    bool listen()
    {
        const int listener = open(SOCK_STREAM | SOCK_CLOEXEC);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname reads and writes this: the room there is going in, the size used coming out.
        // The fillers then pass it on to connect.
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 0) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        // bind was given port 0, so only getsockname can tell the real one. It comes in network
        // byte order.
        port_ = ntohs(address.sin_port);
        // A queue of none holds one connection; the next ones fill it.
        for (int filler = 0; filler < 2; ++filler) {
            // Non-blocking, because a connect to a queue that is already full would otherwise hold
            // the test up for as long as the system keeps trying.
            const int fd = open(SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
        }
        return port_ != 0;
    }
    quint16 port() const { return port_; }

  private:
    int open(int type)
    {
        // A failed socket() is kept as -1 like the others. For the listener, bind then fails on it
        // and listen() returns false.
        fds_.push_back(::socket(AF_INET, type, 0));
        return fds_.back();
    }

    std::vector<int> fds_;
    quint16 port_ = 0;
};

} // namespace

// relay-mqtt between a private mosquitto and the simulated board.
class TstMqttBridge : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    // QtTest runs initTestCase() once, and init() and cleanup() around each case, with each row of
    // a _data slot counting as a case. A table of three rows therefore gets three boards and three
    // board ids.
    void initTestCase();
    void init();
    void cleanup();

    void switchReachesBoardAndStateFollows_data();
    void switchReachesBoardAndStateFollows();
    void allSwitchesSixteenChannels();
    void burstKeepsOrderAndGap();
    void boardAnswerIsPublished();
    void discoveryAnnouncesEveryChannel();
    void discoveryAgainWhenHomeAssistantStarts();
    void noDiscoveryPublishesNone();
    void namesArePublishedInConfigAndDiscovery();
    void badMessageSendsNothingAndBridgeRuns_data();
    void badMessageSendsNothingAndBridgeRuns();
    void rawFrameWithPermission();
    void killedBridgeLeavesLastWill();
    void frozenBridgeShowsOfflineWithinSeconds();
    void terminatedBridgeSaysOffline();
    void brokerRestartIsSurvived();
    void statesAreToldAgainWhenTheBrokerForgetsThem();
    void backWithinSecondsOfTheBrokersReturn();
    void connectionHasNaglesAlgorithmOff();
    void sameBoardIdUnderTwoPrefixesBothStay();
    void claimThatIsNobodysIsClaimedAgain_data();
    void claimThatIsNobodysIsClaimedAgain();
    void claimOfAnotherRunEndsTheBridgeOffline();
    void boardUnpluggedAndBack();
    void pseudoTerminalNamedDirectlyIsNotWaitedFor();
    void stalledLineKeepsTheBridgeAnswering();
    void stalledLineGetsEachChannelsLatestWishOnce();
    void wishOnAFullLineGoesOutWhenItTakesBytes();
    void rawFramesWaitingOnAStalledLineAreCapped();
    void rawSwitchFrameKeepsTheStateTrue();
    void newerBridgeForTheBoardIdTakesItOver();
    void restartedBridgeTakesOverItsOwnStaleClaim();
    void passwordFileOthersCanReadIsWarnedAbout_data();
    void passwordFileOthersCanReadIsWarnedAbout();
    void restoreSwitchesRetainedStates();
    void passwordBrokerTakesRightPassword();
    void wrongPasswordEndsWithReason();
    void unreachableAtStartEndsWithReason_data();
    void unreachableAtStartEndsWithReason();
    void waitKeepsTryingUntilBrokerAndBoardAreThere();
    void usageErrorEndsWithStatusTwo_data();
    void usageErrorEndsWithStatusTwo();

  private:
    QStringList bridgeArguments(const QStringList& extra = {}) const;
    std::unique_ptr<BridgeProcess> startBridge(const QStringList& extra = {});
    // relay-mqtt on a board that has stopped reading: once the bridge is
    // online, stalled's line is filled until it takes no more bytes. The
    // bridge opens it through stalledPort(). Nothing when that fails.
    std::unique_ptr<BridgeProcess> startOnStalledLine(PtyPair& stalled, const QStringList& extra);
    QString stalledPort() const { return caseDir_->filePath(QStringLiteral("stalled")); }
    // Waits for the board to log this frame as accepted.
    bool boardAccepted(const QString& frameText);
    QStringList acceptedFrames();
    static QStringList acceptedFrames(const SimulatedBoard& board);

    // Lives for the whole run, so a case must not stop or restart it: the cases after it still
    // need it. Those about outages and passwords start a MosquittoBroker of their own.
    MosquittoBroker broker_;
    std::unique_ptr<QTemporaryDir> caseDir_;
    // The link to the board's pseudo-terminal that the bridge opens.
    QString boardPort_;
    std::unique_ptr<SimulatedBoard> board_;
    // Records from before the case's bridge starts, so payloads() gives the whole history of a
    // topic in order. Comparisons with a full list, such as online and then offline, rest on that.
    std::unique_ptr<MqttListener> listener_;
    QString boardId_;
    // Only goes up, across data rows as well, so no board id comes twice: t1, t2 and so on.
    int boardCount_ = 0;
};

void TstMqttBridge::initTestCase()
{
    QVERIFY2(broker_.start(), qPrintable(broker_.errorString()));
}

void TstMqttBridge::init()
{
    // A board and a board id of its own for every case: retained messages
    // of one case stay out of the next.
    // The bridge opens the board through a link in the case's own folder:
    // the port's lock file (LCK.. and the name) is then the case's own too,
    // never that of a /dev/pts number other tests' boards get in turn.
    caseDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(caseDir_->isValid());
    boardPort_ = caseDir_->filePath(QStringLiteral("board"));
    board_ = std::make_unique<SimulatedBoard>();
    QVERIFY2(board_->start({QStringLiteral("--link"), boardPort_}),
             qPrintable(board_->errorString()));
    boardId_ = QStringLiteral("t%1").arg(++boardCount_);
    listener_ = std::make_unique<MqttListener>(broker_.port());
    // Running before any bridge of the case, so the first "online" is not missed. The # also
    // brings in what earlier cases left retained at the broker, which is why the checks name
    // topics with boardId_ in them.
    QVERIFY(listener_->start(QStringLiteral("#")));
}

// QtTest calls this after a failed case too. The folder goes last, since the board's link lies in
// it. Resetting an empty pointer does nothing, so a case may have dropped its board already.
void TstMqttBridge::cleanup()
{
    listener_.reset();
    board_.reset();
    caseDir_.reset();
}

QStringList TstMqttBridge::bridgeArguments(const QStringList& extra) const
{
    return QStringList{QStringLiteral("--port"),     boardPort_,
                       QStringLiteral("--broker"),   broker_.url(),
                       QStringLiteral("--board-id"), boardId_} +
           extra;
}

// Returns once the bridge has said online, so a case begins with a connected bridge. One that
// stays away is only warned about, with its log: QVERIFY returns without a value and so needs a
// void function. The failure then shows in the case's next check.
std::unique_ptr<BridgeProcess> TstMqttBridge::startBridge(const QStringList& extra)
{
    auto bridge = std::make_unique<BridgeProcess>(bridgeArguments(extra));
    const QString availability = QStringLiteral("relays/%1/availability").arg(boardId_);
    if (!listener_->waitFor(availability, "online"))
        qWarning("bridge did not come online: %s", qPrintable(bridge->log()));
    return bridge;
}

// Gives null when the link, the start or the filling fails, so callers begin with
// QVERIFY(started). They declare the PtyPair before the bridge: locals are destroyed in reverse
// order, and the bridge then ends while its line still exists.
std::unique_ptr<BridgeProcess> TstMqttBridge::startOnStalledLine(PtyPair& stalled,
                                                                 const QStringList& extra)
{
    // QFile::link does not replace a link that is there already, so this works once in a case's
    // folder.
    if (!stalled.isValid() || !QFile::link(stalled.devicePath(), stalledPort()))
        return nullptr;
    auto bridge = std::make_unique<BridgeProcess>(
        QStringList{QStringLiteral("--port"), stalledPort(), QStringLiteral("--broker"),
                    broker_.url(), QStringLiteral("--board-id"), boardId_} +
        extra);
    if (!listener_->waitFor(QStringLiteral("relays/%1/availability").arg(boardId_), "online")) {
        qWarning("bridge did not come online: %s", qPrintable(bridge->log()));
        return nullptr;
    }
    // Filled only after "online", so that the start of the bridge takes place on a line that still
    // takes bytes and the case is about a line that stalls later.
    if (stalled.fillUntilBlocked() == 0)
        return nullptr;
    return bridge;
}

// The two spaces are those of the board's log, so a line that says refused for the same bytes does
// not match. Lines logged before the call count too; a frame expected twice needs acceptedFrames()
// instead.
bool TstMqttBridge::boardAccepted(const QString& frameText)
{
    return board_->waitForLine(frameText + QStringLiteral("  accepted"), kWaitMs);
}

QStringList TstMqttBridge::acceptedFrames()
{
    return acceptedFrames(*board_);
}

// Cuts each line at double spaces, since the single ones belong to the frame: first the time, then
// the frame, then the verdict. Lines with fewer than three parts and refused frames are left out,
// so the result is the accepted frames in the order the board logged them.
QStringList TstMqttBridge::acceptedFrames(const SimulatedBoard& board)
{
    QStringList frames;
    for (const QString& line : board.lines()) {
        // "12:00:00.000  AA AA 05 AA AF  accepted: ..."
        const QStringList parts = line.split(QStringLiteral("  "));
        if (parts.size() >= 3 && parts[2].startsWith(QStringLiteral("accepted")))
            frames << parts[1];
    }
    return frames;
}

// The last byte of a frame is the channel XOR the command: 05 with AA gives AF, 10 with 55 gives
// 45, 0A with AA gives A0. Channels 16 and 10 are written 10 and 0A, so a mix-up of decimal and
// hexadecimal would show. The payloads cover lower case and a digit too, while the state always
// comes back as ON or OFF.
void TstMqttBridge::switchReachesBoardAndStateFollows_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QByteArray>("state");
    QTest::newRow("ON to channel 5")
        << 5 << QByteArray("ON") << "AA AA 05 AA AF" << QByteArray("ON");
    QTest::newRow("off to channel 16")
        << 16 << QByteArray("off") << "AA AA 10 55 45" << QByteArray("OFF");
    QTest::newRow("1 to channel 10")
        << 10 << QByteArray("1") << "AA AA 0A AA A0" << QByteArray("ON");
}

void TstMqttBridge::switchReachesBoardAndStateFollows()
{
    QFETCH(int, channel);
    QFETCH(QByteArray, payload);
    QFETCH(QString, frame);
    QFETCH(QByteArray, state);
    auto bridge = startBridge();
    const QString prefix = QStringLiteral("relays/%1/%2/").arg(boardId_).arg(channel);
    QVERIFY(listener_->publish(prefix + QStringLiteral("set"), payload));
    QVERIFY2(boardAccepted(frame), qPrintable(board_->lines().join(u'\n')));
    QVERIFY(listener_->waitFor(prefix + QStringLiteral("state"), state));

    // The state is retained: a client that comes later learns it at once.
    MqttListener later(broker_.port());
    QVERIFY(later.start(prefix + QStringLiteral("state")));
    QVERIFY(later.waitFor(prefix + QStringLiteral("state"), state));
    // A broker sets the retain flag on what it sends from its store to a new subscription. The
    // copy listener_ received live does not carry it, so only a client that subscribes afterwards
    // can show that the state is kept.
    QVERIFY(later.messages().constFirst().retained);
}

void TstMqttBridge::allSwitchesSixteenChannels()
{
    // A gap of 0.02 s keeps the case short: the fifteen gaps between sixteen frames come to 0.3 s.
    auto bridge = startBridge({QStringLiteral("--gap"), QStringLiteral("0.02")});
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/all/set").arg(boardId_), "ON"));
    // The channels are expected in ascending order, so the state of channel 16 is the last one.
    // After it the loop below can compare without waiting, and a list of exactly one ON per
    // channel also rules out a state told twice.
    QVERIFY(listener_->waitFor(QStringLiteral("relays/%1/16/state").arg(boardId_), "ON"));
    QVERIFY(boardAccepted(QStringLiteral("AA AA 10 AA BA")));
    QStringList expected;
    for (int channel = 1; channel <= frame::kChannelCount; ++channel) {
        expected << frame::frameText(
            *frame::commandFrame(static_cast<std::uint8_t>(channel), frame::kCommandOn));
        QCOMPARE(
            listener_->payloads(QStringLiteral("relays/%1/%2/state").arg(boardId_).arg(channel)),
            QList<QByteArray>{"ON"});
    }
    QCOMPARE(acceptedFrames(), expected);
}

// Checks two rules together: frames leave in the order their messages came, and the gap holds
// between them even when the messages arrive much faster. Commands and raw frames alternate, so
// both kinds have to share one order.
void TstMqttBridge::burstKeepsOrderAndGap()
{
    using namespace std::chrono_literals;
    // Sixteen commands, one per channel, so none takes another's place, and
    // sixteen raw frames between them, which always keep their turn.
    constexpr int kCommands = 32;
    constexpr auto kGap = 50ms;
    auto bridge = startBridge(
        {QStringLiteral("--gap"), QStringLiteral("0.05"), QStringLiteral("--allow-raw")});
    QStringList expected;
    QElapsedTimer sincePublish;
    sincePublish.start();
    for (int i = 0; i < kCommands; ++i) {
        // Even i are switch commands, odd i raw frames. The step of 7 shares no factor with 16, so
        // the commands meet each channel once in a scattered order: 1, 8, 15, 6 and on. The raw
        // frames count up from 1 to 16.
        const int channel = i % 2 == 0 ? (i / 2 * 7) % 16 + 1 : i / 2 + 1;
        // Only the switch commands use this. Among the even i, those divisible by 6 (0, 6, 12 and
        // so on) give OFF and the others ON.
        const bool on = i % 3 != 0;
        const frame::Frame bytes =
            i % 2 == 0
                ? *frame::commandFrame(static_cast<std::uint8_t>(channel),
                                       on ? frame::kCommandOn : frame::kCommandOff)
                : *frame::commandFrame(static_cast<std::uint8_t>(channel), frame::kCommandThird);
        // Sent without waiting for the broker, as a busy automation would.
        const QString topic = i % 2 == 0
                                  ? QStringLiteral("relays/%1/%2/set").arg(boardId_).arg(channel)
                                  : QStringLiteral("relays/%1/raw/set").arg(boardId_);
        const QByteArray payload =
            i % 2 == 0 ? QByteArray(on ? "ON" : "OFF") : frame::frameText(bytes).toLatin1();
        // QoS 1 and not retained. publish() gives the id of the message, or a negative number when
        // it could not be sent.
        QVERIFY(listener_->client().publish(topic, payload, 1, false) >= 0);
        expected << frame::frameText(bytes);
    }
    // Waiting for the number alone leaves the order to the comparison below, so frames that came
    // in a wrong order show as a difference between two lists and not as a timeout.
    QTRY_COMPARE_WITH_TIMEOUT(acceptedFrames().size(), kCommands, kWaitMs);
    // Read after the wait, so it can come out too long but not too short, which suits a lower
    // bound. The bound is 31 gaps of 50 ms, 1550 ms.
    const auto elapsed = std::chrono::milliseconds(sincePublish.elapsed());
    // Every frame whole and in order: the board refused none and skipped no garbage.
    QCOMPARE(acceptedFrames(), expected);
    QCOMPARE(board_->lines().filter(QStringLiteral("refused")), QStringList());
    QCOMPARE(board_->lines().filter(QStringLiteral("skipped")), QStringList());
    // The last frame cannot reach the board before 31 gaps after the first
    // was written, which was after the first publish.
    QVERIFY2(elapsed >= (kCommands - 1) * kGap, qPrintable(QString::number(elapsed.count())));
}

void TstMqttBridge::boardAnswerIsPublished()
{
    auto bridge = startBridge();
    // The simulated board answers a frame with the same five bytes.
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/3/set").arg(boardId_), "ON"));
    // The answer is published as text, in the same form as the frames in the board's log; 03 XOR
    // AA gives the A9 at its end.
    QVERIFY(
        listener_->waitFor(QStringLiteral("relays/%1/received").arg(boardId_), "AA AA 03 AA A9"));
}

void TstMqttBridge::discoveryAnnouncesEveryChannel()
{
    auto bridge = startBridge();
    // The macro evaluates its expression again on each try, so the lambda counts afresh every
    // time. The underscore after the board id matters: without it, t1 would also count the topics
    // of t12.
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            int configs = 0;
            for (const auto& message : listener_->messages())
                configs += message.topic.startsWith(
                    QStringLiteral("homeassistant/switch/%1_").arg(boardId_));
            return configs;
        }(),
        16, kWaitMs);
    for (int channel = 1; channel <= frame::kChannelCount; ++channel) {
        const QString topic =
            QStringLiteral("homeassistant/switch/%1_%2/config").arg(boardId_).arg(channel);
        const QList<QByteArray> payloads = listener_->payloads(topic);
        QCOMPARE(payloads.size(), 1);
        QJsonParseError error;
        const QJsonObject config = QJsonDocument::fromJson(payloads.first(), &error).object();
        // Checked before the fields: a text that does not parse gives an empty object, and the
        // comparisons below would then fail without telling why.
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(config[u"unique_id"].toString(),
                 QStringLiteral("%1_%2").arg(boardId_).arg(channel));
        QCOMPARE(config[u"command_topic"].toString(),
                 QStringLiteral("relays/%1/%2/set").arg(boardId_).arg(channel));
        QCOMPARE(config[u"state_topic"].toString(),
                 QStringLiteral("relays/%1/%2/state").arg(boardId_).arg(channel));
        QCOMPARE(config[u"availability_topic"].toString(),
                 QStringLiteral("relays/%1/availability").arg(boardId_));
        QCOMPARE(config[u"device"].toObject()[u"model"].toString(),
                 QStringLiteral("16-channel serial relay board"));
    }
}

void TstMqttBridge::discoveryAgainWhenHomeAssistantStarts()
{
    auto bridge = startBridge();
    const QString topic = QStringLiteral("homeassistant/switch/%1_9/config").arg(boardId_);
    // Channel 9 stands for all sixteen. Its first announcement has to be in before the status
    // message goes out, so that a second one can only be the answer to it.
    QTRY_COMPARE_WITH_TIMEOUT(listener_->payloads(topic).size(), 1, kWaitMs);
    QVERIFY(listener_->publish(QStringLiteral("homeassistant/status"), "online"));
    QTRY_COMPARE_WITH_TIMEOUT(listener_->payloads(topic).size(), 2, kWaitMs);
}

void TstMqttBridge::noDiscoveryPublishesNone()
{
    auto bridge = startBridge({QStringLiteral("--no-discovery")});
    // A command answered proves the bridge had every chance to announce.
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/2/set").arg(boardId_), "ON"));
    QVERIFY(listener_->waitFor(QStringLiteral("relays/%1/2/state").arg(boardId_), "ON"));
    // The pattern starts at /switch/ and leaves the discovery prefix out, so an announcement under
    // another prefix would be caught as well.
    for (const auto& message : listener_->messages())
        QVERIFY2(!message.topic.contains(QStringLiteral("/switch/%1_").arg(boardId_)),
                 qPrintable(message.topic));
}

void TstMqttBridge::namesArePublishedInConfigAndDiscovery()
{
    const QString namesFile = caseDir_->filePath(QStringLiteral("names"));
    QFile file(namesFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Channel 5 is named here and again with --name, and the command line has to win: Pump is
    // expected below, not Old pump. The first line makes sure that a line starting with # is
    // passed over.
    file.write("# the greenhouse\n2=Fan\n5=Old pump\n");
    file.close();
    auto bridge =
        startBridge({QStringLiteral("--names"), namesFile, QStringLiteral("--name"),
                     QStringLiteral("5=Pump"), QStringLiteral("--name"), QStringLiteral("16=灯")});
    const QString configTopic = QStringLiteral("relays/%1/config").arg(boardId_);
    QTRY_COMPARE_WITH_TIMEOUT(listener_->payloads(configTopic).size(), 1, kWaitMs);
    const QJsonObject config =
        QJsonDocument::fromJson(listener_->payloads(configTopic)[0]).object();
    // Only the channels that were given names are listed; channel 1 is absent here, though
    // discovery calls it Relay 1 below. The parentheses around the braces keep the preprocessor
    // from splitting the macro's arguments at their commas.
    QCOMPARE(config[u"names"].toObject(),
             (QJsonObject{{"2", "Fan"}, {"5", "Pump"}, {"16", QStringLiteral("灯")}}));
    QCOMPARE(config[u"model"].toString(), QStringLiteral("16-channel serial relay board"));
    QCOMPARE(config[u"version"].toString(), QStringLiteral(RELAY_VERSION));
    // Whoever subscribes later gets it from the broker.
    MqttListener late(broker_.port());
    QVERIFY(late.start(configTopic));
    QTRY_COMPARE_WITH_TIMEOUT(late.payloads(configTopic).size(), 1, kWaitMs);
    QVERIFY(late.messages().first().retained);

    // Gives the name in the newest announcement of a channel, or an empty string while there is
    // none, so that the macro below can ask again until it is there.
    const auto discoveredName = [&](int channel) {
        const QString topic =
            QStringLiteral("homeassistant/switch/%1_%2/config").arg(boardId_).arg(channel);
        const auto payloads = listener_->payloads(topic);
        return payloads.isEmpty()
                   ? QString()
                   : QJsonDocument::fromJson(payloads.last()).object()[u"name"].toString();
    };
    // Only channel 16 is waited for. The comparisons after it rely on the channels being announced
    // in ascending order, which puts 16 last. Its name lies outside ASCII and has to come through
    // both the command line and the JSON unchanged.
    QTRY_COMPARE_WITH_TIMEOUT(discoveredName(16), QStringLiteral("灯"), kWaitMs);
    QCOMPARE(discoveredName(5), QStringLiteral("Pump"));
    QCOMPARE(discoveredName(2), QStringLiteral("Fan"));
    QCOMPARE(discoveredName(1), QStringLiteral("Relay 1"));
}

// Each row gives the level of the set topic, the payload and a part of the warning expected. 0 and
// 17 lie just outside the channels 1 to 16. The raw row holds a frame with the right check byte,
// 04 XOR AA = AE, so only the permission it lacks can keep it back.
void TstMqttBridge::badMessageSendsNothingAndBridgeRuns_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("warning");
    QTest::newRow("TOGGLE of a state not known")
        << "4" << QByteArray("TOGGLE")
        << "channel 4's state is not known: it takes ON or OFF before TOGGLE, nothing sent";
    QTest::newRow("channel 17") << "17" << QByteArray("ON") << "channel \"17\" is not 1 to 16";
    QTest::newRow("channel 0") << "0" << QByteArray("ON") << "channel \"0\" is not 1 to 16";
    QTest::newRow("over 64 bytes") << "4" << QByteArray(200, 'x') << "payload of 200 bytes";
    QTest::newRow("raw without --allow-raw")
        << "raw" << QByteArray("AA AA 04 AA AE") << "--allow-raw";
}

// Shows that nothing was sent without waiting out some fixed time. The warning says that the bad
// message has been dealt with, and the command for channel 1 follows it through the same bridge. A
// frame made from the bad message would stand before AA AA 01 AA AB in the board's log.
void TstMqttBridge::badMessageSendsNothingAndBridgeRuns()
{
    QFETCH(QString, level);
    QFETCH(QByteArray, payload);
    QFETCH(QString, warning);
    auto bridge = startBridge();
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/%2/set").arg(boardId_, level), payload));
    QVERIFY2(bridge->waitForLog(warning), qPrintable(bridge->log()));
    // The next good command is the first frame the board sees.
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/1/set").arg(boardId_), "ON"));
    QVERIFY(boardAccepted(QStringLiteral("AA AA 01 AA AB")));
    QCOMPARE(acceptedFrames(), QStringList{QStringLiteral("AA AA 01 AA AB")});
    QCOMPARE(board_->lines().filter(QStringLiteral("refused")), QStringList());
    QCOMPARE(bridge->process().state(), QProcess::Running);
}

void TstMqttBridge::rawFrameWithPermission()
{
    auto bridge = startBridge({QStringLiteral("--allow-raw")});
    const QString raw = QStringLiteral("relays/%1/raw/set").arg(boardId_);
    // 05 XOR AA is AF, so the 00 is a wrong check byte. Five bytes go out as given all the same,
    // while the four of the next message are turned down by the bridge itself.
    QVERIFY(listener_->publish(raw, "AA AA 05 AA 00"));
    QVERIFY(listener_->publish(raw, "AA AA 07 AA"));
    QVERIFY(bridge->waitForLog(QStringLiteral("exactly five")));
    QVERIFY(listener_->publish(raw, "AA AA 06 66 60"));
    QVERIFY(board_->waitForLine(QStringLiteral("AA AA 06 66 60  accepted"), kWaitMs));
    // The wrong check byte went out as it stood and the board refused it.
    QVERIFY(board_->waitForLine(QStringLiteral("AA AA 05 AA 00  refused"), kWaitMs));
    // The full list is compared, so neither the refused frame nor anything made from the four
    // bytes may stand among the accepted ones.
    QCOMPARE(acceptedFrames(), QStringList{QStringLiteral("AA AA 06 66 60")});
}

void TstMqttBridge::killedBridgeLeavesLastWill()
{
    auto bridge = startBridge();
    const QString availability = QStringLiteral("relays/%1/availability").arg(boardId_);
    // Exactly one "online" and nothing else so far, so the "offline" awaited below can only follow
    // the kill. SIGKILL leaves the bridge no time to say anything: the broker sees the connection
    // end without an MQTT DISCONNECT and publishes the last will.
    QCOMPARE(listener_->payloads(availability), QList<QByteArray>{"online"});
    ::kill(static_cast<pid_t>(bridge->process().processId()), SIGKILL);
    QVERIFY(listener_->waitFor(availability, "offline"));
}

// A stopped process keeps its socket open, so the broker sees no connection close. Only silence
// past the keep-alive can tell it, and MQTT lets a broker wait one and a half times that interval.
// The case thus puts a ceiling on the interval: offline has to come within 17 s.
void TstMqttBridge::frozenBridgeShowsOfflineWithinSeconds()
{
    auto bridge = startBridge({QStringLiteral("--no-discovery")});
    const QString availability = QStringLiteral("relays/%1/availability").arg(boardId_);
    const auto pid = static_cast<pid_t>(bridge->process().processId());
    ::kill(pid, SIGSTOP);
    QElapsedTimer frozen;
    frozen.start();
    // Waits far beyond the limit of 17 s, so that a late "offline" is still measured and its time
    // shown, instead of ending in a bare timeout.
    const bool offline = listener_->waitFor(availability, "offline", 60000);
    const qint64 took = frozen.elapsed();
    ::kill(pid, SIGCONT);
    // Checked only after SIGCONT, because a failing QVERIFY leaves the function at once. The
    // bridge would then stay stopped, and the SIGTERM of ~BridgeProcess() does not end a stopped
    // process until it is continued.
    QVERIFY(offline);
    qInfo("offline %lld ms after the bridge froze", took);
    QVERIFY2(took <= kFrozenOfflineWithinMs, qPrintable(QString::number(took)));
    // Thawed, it finds its connection gone, connects again and says so.
    QTRY_COMPARE_WITH_TIMEOUT(listener_->payloads(availability).constLast(), QByteArray("online"),
                              kWaitMs);
    QCOMPARE(bridge->process().state(), QProcess::Running);
}

void TstMqttBridge::terminatedBridgeSaysOffline()
{
    auto bridge = startBridge({QStringLiteral("--no-discovery")});
    const QString availability = QStringLiteral("relays/%1/availability").arg(boardId_);
    bridge->process().terminate();
    QCOMPARE(bridge->finish(), 0);
    // After a proper MQTT DISCONNECT the broker discards the last will, so "offline" has to come
    // exactly once. The whole history is compared, and a second one would fail the case.
    QTRY_COMPARE_WITH_TIMEOUT(listener_->payloads(availability),
                              (QList<QByteArray>{"online", "offline"}), kWaitMs);
    // Offline is retained for whoever asks later.
    MqttListener later(broker_.port());
    QVERIFY(later.start(availability));
    QVERIFY(later.waitFor(availability, "offline"));
}

void TstMqttBridge::brokerRestartIsSurvived()
{
    // A broker of the case's own, since restarting broker_ would cut listener_ off. It is declared
    // before the bridge and so outlives it.
    MosquittoBroker own;
    QVERIFY2(own.start(), qPrintable(own.errorString()));
    BridgeProcess bridge({QStringLiteral("--port"), boardPort_, QStringLiteral("--broker"),
                          own.url(), QStringLiteral("--board-id"), boardId_,
                          QStringLiteral("--no-discovery")});
    const QString availability = QStringLiteral("relays/%1/availability").arg(boardId_);
    {
        // In a block of its own, so that this client is gone before the restart. What comes after
        // is read by a new client, which cannot confuse an old "online" with a new one.
        MqttListener first(own.port());
        QVERIFY(first.start(availability));
        QVERIFY(first.waitFor(availability, "online"));
    }
    QVERIFY2(own.restart(), qPrintable(own.errorString()));
    // Told once the next attempt failed or connected: a broker back at once
    // leaves no "trying again".
    QVERIFY2(bridge.waitForLog(QStringLiteral("lost the broker")), qPrintable(bridge.log()));
    QCOMPARE(brokenJoins(bridge.log()), QStringList());
    // The restarted broker kept nothing: online again means the bridge reconnected.
    MqttListener second(own.port());
    QVERIFY(second.start(QStringLiteral("relays/#")));
    QVERIFY2(second.waitFor(availability, "online", 60000), qPrintable(bridge.log()));
    // And it subscribed again.
    QVERIFY(second.publish(QStringLiteral("relays/%1/8/set").arg(boardId_), "ON"));
    QVERIFY(boardAccepted(QStringLiteral("AA AA 08 AA A2")));
    QVERIFY(second.waitFor(QStringLiteral("relays/%1/8/state").arg(boardId_), "ON"));
}

void TstMqttBridge::statesAreToldAgainWhenTheBrokerForgetsThem()
{
    // "All ON" under way as the broker goes: some frames go out while there
    // is no broker to tell, and the broker comes back (without persistence)
    // knowing none of them.
    MosquittoBroker own;
    QVERIFY2(own.start(), qPrintable(own.errorString()));
    // With a gap of 0.2 s the sixteen frames take about 3 s, which leaves time to stop the broker
    // in the middle of them.
    BridgeProcess bridge({QStringLiteral("--port"), boardPort_, QStringLiteral("--broker"),
                          own.url(), QStringLiteral("--board-id"), boardId_,
                          QStringLiteral("--no-discovery"), QStringLiteral("--gap"),
                          QStringLiteral("0.2")});
    const QString availability = QStringLiteral("relays/%1/availability").arg(boardId_);
    const auto state = [this](int channel) {
        return QStringLiteral("relays/%1/%2/state").arg(boardId_).arg(channel);
    };
    {
        MqttListener first(own.port());
        QVERIFY(first.start(QStringLiteral("relays/#")));
        QVERIFY2(first.waitFor(availability, "online"), qPrintable(bridge.log()));
        QVERIFY(first.publish(QStringLiteral("relays/%1/all/set").arg(boardId_), "ON"));
        // The state of channel 2 proves that the run is under way, while up to fourteen channels
        // are still to go.
        QVERIFY(first.waitFor(state(2), "ON"));
    }
    own.stop();
    // Channel 16 ends the run, and its frame has to arrive with the broker still down: an outage
    // must not hold back frames that were already asked for.
    QVERIFY2(boardAccepted(QStringLiteral("AA AA 10 AA BA")), qPrintable(bridge.log()));
    QVERIFY2(own.restart(), qPrintable(own.errorString()));

    MqttListener second(own.port());
    QVERIFY(second.start(QStringLiteral("relays/#")));
    QVERIFY2(second.waitFor(availability, "online"), qPrintable(bridge.log()));
    // Channel 2 at least was told to the broker before it stopped, and others went out with no
    // broker there. The new one knows of neither, so the bridge has to tell all sixteen again from
    // what it remembers.
    for (int channel = 1; channel <= 16; ++channel)
        QVERIFY2(second.waitFor(state(channel), "ON"),
                 qPrintable(QStringLiteral("channel %1: %2").arg(channel).arg(bridge.log())));
}

void TstMqttBridge::backWithinSecondsOfTheBrokersReturn()
{
    MosquittoBroker own;
    QVERIFY2(own.start(), qPrintable(own.errorString()));
    BridgeProcess bridge({QStringLiteral("--port"), boardPort_, QStringLiteral("--broker"),
                          own.url(), QStringLiteral("--board-id"), boardId_,
                          QStringLiteral("--no-discovery")});
    const QString availability = QStringLiteral("relays/%1/availability").arg(boardId_);
    {
        MqttListener first(own.port());
        QVERIFY(first.start(availability));
        QVERIFY2(first.waitFor(availability, "online"), qPrintable(bridge.log()));
    }
    own.stop();
    QVERIFY2(bridge.waitForLog(QStringLiteral("lost the broker")), qPrintable(bridge.log()));
    // The outage is the case, not a wait for something: long enough for a
    // back-off without a ceiling to have grown past ten seconds.
    QTest::qWait(20000);
    QVERIFY2(own.restart(), qPrintable(own.errorString()));
    // Started after restart() has returned, so the time the broker itself needs to come up is not
    // counted against the bridge.
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    MqttListener second(own.port());
    QVERIFY(second.start(availability));
    // Allows 30 s although the limit is 7 s, so that a late return is still measured and printed
    // before the check below fails it.
    QVERIFY2(second.waitFor(availability, "online", 30000), qPrintable(bridge.log()));
    qInfo("online again %lld ms after the broker's return", sinceReturn.elapsed());
    QVERIFY2(sinceReturn.elapsed() <= kBackWithinMs, qPrintable(bridge.log()));
    QCOMPARE(brokenJoins(bridge.log()), QStringList());
}

// With Nagle's algorithm on, a small packet can be held until the one before it is acknowledged,
// which would delay short messages such as a state sent right after another.
void TstMqttBridge::connectionHasNaglesAlgorithmOff()
{
    auto bridge = startBridge({QStringLiteral("--no-discovery")});
    // Looks at the bridge's socket from outside, found by the process id and the broker's port.
    // Where the system does not allow that, the case is skipped; when there is no answer for
    // another reason, it fails with that reason.
    const PeerNoDelay peer = noDelayOfConnection(bridge->process().processId(), broker_.port());
    if (peer.notAllowed)
        QSKIP(qPrintable(peer.why));
    QVERIFY2(peer.noDelay.has_value(), qPrintable(peer.why));
    QVERIFY(*peer.noDelay);
}

// A broker closes a client's connection when another one connects with the same client id. These
// two bridges share their board id, so the topic prefix alone has to keep them apart, or they
// would push each other out.
void TstMqttBridge::sameBoardIdUnderTwoPrefixesBothStay()
{
    // Two sites on one broker, each with a board "hall".
    SimulatedBoard otherBoard;
    const QString otherPort = caseDir_->filePath(QStringLiteral("other"));
    QVERIFY2(otherBoard.start({QStringLiteral("--link"), otherPort}),
             qPrintable(otherBoard.errorString()));
    const QString id = QStringLiteral("hall%1").arg(boardCount_);
    const auto bridgeAt = [&](const QString& port, const QString& prefix) {
        return std::make_unique<BridgeProcess>(
            QStringList{QStringLiteral("--port"), port, QStringLiteral("--broker"), broker_.url(),
                        QStringLiteral("--board-id"), id, QStringLiteral("--topic-prefix"), prefix,
                        QStringLiteral("--no-discovery")});
    };
    auto north = bridgeAt(boardPort_, QStringLiteral("north"));
    QVERIFY2(listener_->waitFor(QStringLiteral("north/%1/availability").arg(id), "online"),
             qPrintable(north->log()));
    auto south = bridgeAt(otherPort, QStringLiteral("south"));
    QVERIFY2(listener_->waitFor(QStringLiteral("south/%1/availability").arg(id), "online"),
             qPrintable(south->log()));
    // North gets channels 1 to 3 and south 9 to 11, so a command that crossed over would leave a
    // channel's state unanswered. The states awaited below are those of the last round, after
    // which each board should have exactly three frames.
    for (int round = 1; round <= 3; ++round) {
        QVERIFY(listener_->publish(QStringLiteral("north/%1/%2/set").arg(id).arg(round), "ON"));
        QVERIFY(listener_->publish(QStringLiteral("south/%1/%2/set").arg(id).arg(round + 8), "ON"));
    }
    QVERIFY2(listener_->waitFor(QStringLiteral("north/%1/3/state").arg(id), "ON"),
             qPrintable(north->log()));
    QVERIFY2(listener_->waitFor(QStringLiteral("south/%1/11/state").arg(id), "ON"),
             qPrintable(south->log()));
    QCOMPARE(acceptedFrames().size(), 3);
    QCOMPARE(acceptedFrames(otherBoard).size(), 3);
    QCOMPARE(north->process().state(), QProcess::Running);
    QCOMPARE(south->process().state(), QProcess::Running);
    QVERIFY2(!north->log().contains(QStringLiteral("took over")), qPrintable(north->log()));
    QVERIFY2(!south->log().contains(QStringLiteral("took over")), qPrintable(south->log()));
}

// An empty retained payload makes the broker delete what it keeps on the topic, so the first row
// takes the stored claim away; the rows without retain leave it there. "4242@elsewhere" is the
// claim of claimOfAnotherRunEndsTheBridgeOffline without its last part, so it must count as
// nobody's and not end the bridge.
void TstMqttBridge::claimThatIsNobodysIsClaimedAgain_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("retain");
    QTest::newRow("emptied, as --remove-retained does") << QByteArray() << true;
    QTest::newRow("any text") << QByteArray("stop") << false;
    QTest::newRow("a claim cut short") << QByteArray("4242@elsewhere") << false;
    QTest::newRow("empty, not retained") << QByteArray() << false;
}

void TstMqttBridge::claimThatIsNobodysIsClaimedAgain()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, retain);
    auto bridge = startBridge({QStringLiteral("--no-discovery")});
    const QString claimTopic = QStringLiteral("relays/%1/bridge").arg(boardId_);
    // The @ is part of what is compared: without it, process 42 would also match a claim made by
    // process 4242.
    const QByteArray pid = QByteArray::number(bridge->process().processId()) + '@';
    QTRY_VERIFY_WITH_TIMEOUT(!listener_->payloads(claimTopic).isEmpty(), kWaitMs);
    // Kept whole and not just its beginning, because the bridge has to repeat exactly this claim
    // and not make up a new one.
    const QByteArray claim = listener_->payloads(claimTopic).last();
    QVERIFY(claim.startsWith(pid));

    QVERIFY(listener_->publish(claimTopic, payload, retain));
    QTRY_COMPARE_WITH_TIMEOUT(listener_->payloads(claimTopic).last(), claim, kWaitMs);
    // The claim is retained again for whoever comes later, and the bridge serves.
    MqttListener later(broker_.port());
    QVERIFY(later.start(claimTopic));
    QVERIFY(later.waitFor(claimTopic, claim));
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/2/set").arg(boardId_), "ON"));
    QVERIFY2(listener_->waitFor(QStringLiteral("relays/%1/2/state").arg(boardId_), "ON"),
             qPrintable(bridge->log()));
    QCOMPARE(bridge->process().state(), QProcess::Running);
}

void TstMqttBridge::claimOfAnotherRunEndsTheBridgeOffline()
{
    // A claim as another bridge makes it, with nobody behind it.
    auto bridge = startBridge({QStringLiteral("--no-discovery")});
    const QString claimTopic = QStringLiteral("relays/%1/bridge").arg(boardId_);
    QTRY_VERIFY_WITH_TIMEOUT(!listener_->payloads(claimTopic).isEmpty(), kWaitMs);
    // Complete in form, so it counts as another bridge's, unlike the short one in the table above.
    // No second bridge is running: the claim alone has to be enough to make this one give way.
    QVERIFY(listener_->publish(claimTopic, "4242@elsewhere 0f8fad5b-d9cb-469f-a165-70867728950e",
                               true));
    const int status = bridge->finish();
    // Compared inside QVERIFY2 and not with QCOMPARE, so that a failure shows the bridge's log
    // next to the status.
    QVERIFY2(status == kTakenOverStatus,
             qPrintable(QStringLiteral("status %1: %2").arg(status).arg(bridge->log())));
    QVERIFY2(bridge->log().contains(QStringLiteral("took over board %1").arg(boardId_)),
             qPrintable(bridge->log()));
    // Nothing says online with no bridge behind the board.
    const QString availability = QStringLiteral("relays/%1/availability").arg(boardId_);
    MqttListener later(broker_.port());
    QVERIFY(later.start(availability));
    QVERIFY(later.waitFor(availability, "offline"));
}

void TstMqttBridge::boardUnpluggedAndBack()
{
    // The simulator keeps a link to its pseudo-terminal, as udev keeps a
    // /dev/serial/by-id name, and plays an unplug: the link goes with the
    // line, and a new pseudo-terminal comes behind the link after --away.
    // The unplug waits long enough for the bridge to be up, the board stays
    // away long enough for a command to find it gone.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("board"));
    // A second simulator, because init() started board_ without the options for an unplug.
    SimulatedBoard replugged;
    QVERIFY2(replugged.start({QStringLiteral("--link"), link, QStringLiteral("--restart-after"),
                              QStringLiteral("5"), QStringLiteral("--away"), QStringLiteral("4")}),
             qPrintable(replugged.errorString()));
    BridgeProcess bridge({QStringLiteral("--port"), link, QStringLiteral("--broker"), broker_.url(),
                          QStringLiteral("--board-id"), boardId_,
                          QStringLiteral("--no-discovery")});
    const QString availability = QStringLiteral("relays/%1/availability").arg(boardId_);
    QVERIFY2(listener_->waitFor(availability, "online"), qPrintable(bridge.log()));
    // Guards the timing: if the unplug had come before the bridge was up, the history compared
    // below would not be that of an unplug under a running bridge.
    QCOMPARE(replugged.lines().filter(QStringLiteral("unplugged")), QStringList());

    QTRY_COMPARE_WITH_TIMEOUT(listener_->payloads(availability),
                              (QList<QByteArray>{"online", "offline"}), kWaitMs);
    QVERIFY2(bridge.waitForLog(QStringLiteral("waiting for it to come back")),
             qPrintable(bridge.log()));
    // A command while the board is away is not kept for later.
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/4/set").arg(boardId_), "ON"));
    QVERIFY2(bridge.waitForLog(QStringLiteral("nothing sent and no state changed")),
             qPrintable(bridge.log()));
    // The second guard: the command has to be turned down while the board is still away, not after
    // its return.
    QCOMPARE(replugged.lines().filter(QStringLiteral("plugged in again")), QStringList());

    QTRY_COMPARE_WITH_TIMEOUT(listener_->payloads(availability),
                              (QList<QByteArray>{"online", "offline", "online"}), kWaitMs);
    QVERIFY2(replugged.waitForLine(QStringLiteral("plugged in again")),
             qPrintable(replugged.log()));
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/6/set").arg(boardId_), "ON"));
    QVERIFY2(replugged.waitForLine(QStringLiteral("AA AA 06 AA AC  accepted"), kWaitMs),
             qPrintable(replugged.log()));
    // AA AA 04 AA AE would stand here as well if the command sent while the board was away had
    // been kept after all.
    QCOMPARE(acceptedFrames(replugged), QStringList{QStringLiteral("AA AA 06 AA AC")});
    QVERIFY(listener_->waitFor(QStringLiteral("relays/%1/6/state").arg(boardId_), "ON"));
    QCOMPARE(listener_->payloads(QStringLiteral("relays/%1/4/state").arg(boardId_)),
             QList<QByteArray>());
}

// Names the pseudo-terminal by its own path and not by the link boardPort_, as startBridge() does.
// The link could lead to a new terminal later; the path itself cannot be trusted to mean the same
// board again, so the bridge must not wait for it.
void TstMqttBridge::pseudoTerminalNamedDirectlyIsNotWaitedFor()
{
    // Once freed, its number is the next terminal's: somebody else's line.
    BridgeProcess bridge({QStringLiteral("--port"), board_->devicePath(),
                          QStringLiteral("--broker"), broker_.url(), QStringLiteral("--board-id"),
                          boardId_, QStringLiteral("--no-discovery")});
    const QString availability = QStringLiteral("relays/%1/availability").arg(boardId_);
    QVERIFY2(listener_->waitFor(availability, "online"), qPrintable(bridge.log()));
    // Ends the board and with it the terminal. cleanup() will reset the pointer again, which does
    // nothing on an empty one.
    board_.reset();
    QTRY_COMPARE_WITH_TIMEOUT(listener_->payloads(availability),
                              (QList<QByteArray>{"online", "offline"}), kWaitMs);
    QVERIFY2(bridge.waitForLog(QStringLiteral("it cannot come back under its name")),
             qPrintable(bridge.log()));
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/4/set").arg(boardId_), "ON"));
    QVERIFY2(bridge.waitForLog(QStringLiteral("nothing sent and no state changed")),
             qPrintable(bridge.log()));
    // A line that will not return is no reason to end: the bridge stays connected, shows offline
    // and answers commands with a warning.
    QCOMPARE(bridge.process().state(), QProcess::Running);
}

void TstMqttBridge::stalledLineKeepsTheBridgeAnswering()
{
    PtyPair stalled;
    const auto started = startOnStalledLine(
        stalled, {QStringLiteral("--no-discovery"), QStringLiteral("--gap"), QStringLiteral("0")});
    QVERIFY(started);
    BridgeProcess& bridge = *started;
    const QString availability = QStringLiteral("relays/%1/availability").arg(boardId_);

    // Each frame may wait for the line a while, but not with the bridge
    // deaf meanwhile: twenty of them waited out one after another would
    // hold a stop back for forty seconds.
    for (int channel = 1; channel <= 20; ++channel)
        QVERIFY(listener_->publish(
            QStringLiteral("relays/%1/%2/set").arg(boardId_).arg((channel - 1) % 16 + 1), "ON"));
    QVERIFY2(bridge.waitForLog(QStringLiteral("is not taking bytes; ")), qPrintable(bridge.log()));
    // Channel 17 needs no line to be turned down, so its warning shows that the bridge still reads
    // its messages while the twenty commands above are held up.
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/17/set").arg(boardId_), "ON"));
    QVERIFY2(bridge.waitForLog(QStringLiteral("channel \"17\" is not 1 to 16")),
             qPrintable(bridge.log()));
    bridge.process().terminate();
    // 8 s is far less than the forty that waiting out twenty frames in turn would take, so a
    // bridge that first worked through what it holds would not end in time.
    QCOMPARE(bridge.finish(8000), 0);
    QTRY_COMPARE_WITH_TIMEOUT(listener_->payloads(availability),
                              (QList<QByteArray>{"online", "offline"}), kWaitMs);
    // No frame the line did not take claims a state.
    QCOMPARE(listener_->payloads(QStringLiteral("relays/%1/1/state").arg(boardId_)),
             QList<QByteArray>());
}

void TstMqttBridge::stalledLineGetsEachChannelsLatestWishOnce()
{
    // A board that stops reading while an automation keeps switching.
    PtyPair stalled;
    const auto started = startOnStalledLine(
        stalled, {QStringLiteral("--no-discovery"), QStringLiteral("--allow-raw"),
                  QStringLiteral("--gap"), QStringLiteral("0.02")});
    QVERIFY(started);
    BridgeProcess& bridge = *started;

    // 2000 commands make 125 rounds over the sixteen channels, so the backlog would grow far
    // beyond one frame per channel if older wishes were kept.
    constexpr int kCommands = 2000;
    std::map<int, QString> latest;
    for (int i = 0; i < kCommands; ++i) {
        const int channel = i % 16 + 1;
        // Each channel flips from one round to the next, so an outdated wish can be told from the
        // latest by its bytes. In the last round, i / 16 is 124: even channels end ON and odd ones
        // OFF.
        const bool on = (i / 16 + channel) % 2 == 0;
        QVERIFY(listener_->client().publish(
                    QStringLiteral("relays/%1/%2/set").arg(boardId_).arg(channel),
                    on ? "ON" : "OFF", 1, false) >= 0);
        latest[channel] = frame::frameText(*frame::commandFrame(
            static_cast<std::uint8_t>(channel), on ? frame::kCommandOn : frame::kCommandOff));
    }
    // Warned about after every command above has been taken in.
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/17/set").arg(boardId_), "ON"));
    QVERIFY2(bridge.waitForLog(QStringLiteral("channel \"17\" is not 1 to 16")),
             qPrintable(bridge.log()));

    // The board reads again. A raw frame goes behind whatever still waits:
    // once it is on the line, so is everything the backlog held. What the
    // drain reads may hold the first frames already.
    QByteArray line = stalled.drain();
    QVERIFY(
        listener_->publish(QStringLiteral("relays/%1/raw/set").arg(boardId_), "AA AA 06 66 60"));
    const QString marker = QStringLiteral("AA AA 06 66 60");
    // The comma expression first reads what has come since the last try and then tests all bytes
    // gathered so far, since a frame may arrive in pieces. The marker's command byte is neither AA
    // nor 55, so it cannot be taken for one of the wishes from the loop.
    QTRY_VERIFY2_WITH_TIMEOUT(
        (line += stalled.readAvailable(), framesOnLine(line).contains(marker)),
        qPrintable(QStringLiteral("%1 frames after the drain and no end of the backlog yet")
                       .arg(framesOnLine(line).size())),
        30000);
    QStringList afterDrain = framesOnLine(line);
    // Cut just before the marker, which leaves the switch frames that were waiting ahead of it.
    afterDrain = afterDrain.mid(0, afterDrain.indexOf(marker));
    QVERIFY2(!afterDrain.isEmpty(), qPrintable(bridge.log()));
    // With one place per channel the backlog cannot exceed sixteen frames, however many of the
    // 2000 commands came in.
    QVERIFY2(afterDrain.size() <= 16, qPrintable(QString::number(afterDrain.size())));
    std::map<int, QString> sent;
    for (const QString& frameText : afterDrain) {
        // In "AA AA 10 55 45" the characters 6 and 7 are the channel in hexadecimal, here 10 for
        // channel 16. The command stands at 9 and 10, which is where the state is read from
        // further down.
        const int channel = frameText.mid(6, 2).toInt(nullptr, 16);
        QVERIFY2(!sent.count(channel), qPrintable(afterDrain.join(u'\n')));
        // Each channel's latest wish, never an older one.
        QCOMPARE(frameText, latest[channel]);
        sent[channel] = frameText;
    }
    // The retained states say what was sent, and only that.
    for (int channel = 1; channel <= frame::kChannelCount; ++channel) {
        const QString topic = QStringLiteral("relays/%1/%2/state").arg(boardId_).arg(channel);
        // A channel whose frame did not reach the line must have no state either, not even an
        // outdated one.
        if (!sent.count(channel)) {
            QCOMPARE(listener_->payloads(topic), QList<QByteArray>());
            continue;
        }
        const QByteArray state = sent[channel].mid(9, 2) == u"AA" ? "ON" : "OFF";
        QVERIFY(listener_->waitFor(topic, state));
        // The wait above accepts the state wherever it stands in the history; this comparison adds
        // that it is the only one, so no older wish was announced on the way.
        QCOMPARE(listener_->payloads(topic), QList<QByteArray>{state});
    }
}

void TstMqttBridge::wishOnAFullLineGoesOutWhenItTakesBytes()
{
    // A board that stopped reading some time ago: the system's buffer is
    // full before the command comes.
    PtyPair stalled;
    const auto started = startOnStalledLine(
        stalled, {QStringLiteral("--no-discovery"), QStringLiteral("--gap"), QStringLiteral("0")});
    QVERIFY(started);
    BridgeProcess& bridge = *started;
    const QString state = QStringLiteral("relays/%1/4/state").arg(boardId_);
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/4/set").arg(boardId_), "ON"));
    // The warning shows that the bridge has tried the frame. Without it, the pause below might
    // begin before the command had even arrived.
    QVERIFY2(bridge.waitForLog(QStringLiteral("is not taking bytes")), qPrintable(bridge.log()));
    // The board reads again a few seconds later: longer than a frame was
    // once given before it was dropped.
    QTest::qWait(3000);
    // A state follows only a frame that the line has taken, so after three seconds on a held line
    // there must still be none.
    QCOMPARE(listener_->payloads(state), QList<QByteArray>());
    QByteArray line = stalled.drain();
    // 04 XOR AA is AE. What drain() returned is searched as well, because the frame may go out
    // while the line is being emptied.
    QTRY_VERIFY2_WITH_TIMEOUT((line += stalled.readAvailable(),
                               framesOnLine(line).contains(QStringLiteral("AA AA 04 AA AE"))),
                              qPrintable(bridge.log()), kWaitMs);
    QVERIFY2(listener_->waitFor(state, "ON"), qPrintable(bridge.log()));
    // The 1 is the single command published above; the bytes that filled the line beforehand are
    // not frames of the bridge and are not counted.
    QVERIFY2(bridge.waitForLog(QStringLiteral("takes bytes again; the frames that waited (1) go "
                                              "out now")),
             qPrintable(bridge.log()));
    const QString log = bridge.log();
    // Told once for the whole stall, however long the line is held, so that the log does not fill
    // up with the same line.
    QCOMPARE(log.count(QStringLiteral("is not taking bytes")), 1);
    QCOMPARE(brokenJoins(log), QStringList());
}

void TstMqttBridge::rawFramesWaitingOnAStalledLineAreCapped()
{
    // With discovery on, Home Assistant's "online" is answered while the line
    // is held. The broker delivers it after every raw message, with at most
    // twenty unacknowledged by the bridge at a time: its answer shows that
    // the bridge has taken in the whole flood, and acknowledged it, with the
    // line still held.
    PtyPair stalled;
    const auto started = startOnStalledLine(
        stalled, {QStringLiteral("--allow-raw"), QStringLiteral("--gap"), QStringLiteral("0")});
    QVERIFY(started);
    BridgeProcess& bridge = *started;
    const QString discovery = QStringLiteral("homeassistant/switch/%1_1/config").arg(boardId_);
    // The first announcement has to be in before the flood begins, so that the second can only be
    // the answer to the status message sent after it.
    QTRY_COMPARE_WITH_TIMEOUT(listener_->payloads(discovery).size(), 1, kWaitMs);

    // Well above the sixteen that may wait, so that part of the flood has to be turned down.
    constexpr int kRawMessages = 40;
    const QByteArray raw = "AA AA 06 66 60";
    for (int i = 0; i < kRawMessages; ++i)
        QVERIFY(listener_->client().publish(QStringLiteral("relays/%1/raw/set").arg(boardId_), raw,
                                            1, false) >= 0);
    // The broker lets the test's own client have twenty messages
    // unacknowledged; the rest leave this process only as acknowledgements
    // come back, so the flood is still on its way when the first refusal is
    // logged. A drain then would count what came after it, not the cap.
    QVERIFY(listener_->publish(QStringLiteral("homeassistant/status"), "online"));
    QTRY_COMPARE_WITH_TIMEOUT(listener_->payloads(discovery).size(), 2, kWaitMs);
    QVERIFY2(bridge.log().contains(QStringLiteral("%1 raw frames already wait for the line, so "
                                                  "frame AA AA 06 66 60 is not queued, nothing "
                                                  "sent")
                                       .arg(kMaxWaitingRawFrames)),
             qPrintable(bridge.log()));

    // The line takes at most what was let wait (less any frame the bridge
    // gave up on while the line was held), and the bridge goes on.
    QByteArray line = stalled.drain();
    // A switch command after the flood marks its end: once this frame is on the line, the raw
    // frames ahead of it can be counted.
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/3/set").arg(boardId_), "ON"));
    QTRY_VERIFY2_WITH_TIMEOUT((line += stalled.readAvailable(),
                               framesOnLine(line).contains(QStringLiteral("AA AA 03 AA A9"))),
                              qPrintable(framesOnLine(line).join(u'\n')), kWaitMs);
    const QStringList frames = framesOnLine(line);
    QVERIFY2(frames.count(QString::fromLatin1(raw)) <= kMaxWaitingRawFrames,
             qPrintable(QStringLiteral("%1 raw frames on the line")
                            .arg(frames.count(QString::fromLatin1(raw)))));
    // Nothing may follow the marker; a raw frame behind it would have escaped the count.
    QCOMPARE(frames.constLast(), QStringLiteral("AA AA 03 AA A9"));
    QCOMPARE(bridge.process().state(), QProcess::Running);
}

void TstMqttBridge::rawSwitchFrameKeepsTheStateTrue()
{
    auto bridge = startBridge({QStringLiteral("--allow-raw"), QStringLiteral("--no-discovery")});
    const QString raw = QStringLiteral("relays/%1/raw/set").arg(boardId_);
    const QString state5 = QStringLiteral("relays/%1/5/state").arg(boardId_);
    QVERIFY(listener_->publish(raw, "AA AA 05 AA AF"));
    QVERIFY2(listener_->waitFor(state5, "ON"), qPrintable(bridge->log()));
    // Lower case is taken too. 05 XOR 55 is 50, so this is a valid OFF for channel 5, and the
    // state has to follow it as it would a command on the channel's own topic.
    QVERIFY(listener_->publish(raw, "aa aa 05 55 50"));
    QVERIFY(listener_->waitFor(state5, "OFF"));
    // Frames the board takes as no switch set no state.
    QVERIFY(listener_->publish(raw, "AA AA 06 66 60"));
    // 07 XOR AA would be AD. The command byte asks for ON, but the board refuses the frame for its
    // check byte, so no state may be drawn from it.
    QVERIFY(listener_->publish(raw, "AA AA 07 AA 00"));
    QVERIFY(board_->waitForLine(QStringLiteral("AA AA 07 AA 00  refused"), kWaitMs));
    // Channel 9 closes the sequence: once its state is in, one wrongly made from the raw frames
    // before it would be in as well, and the lists below can be compared without waiting.
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/9/set").arg(boardId_), "ON"));
    QVERIFY(listener_->waitFor(QStringLiteral("relays/%1/9/state").arg(boardId_), "ON"));
    QCOMPARE(listener_->payloads(state5), (QList<QByteArray>{"ON", "OFF"}));
    QCOMPARE(listener_->payloads(QStringLiteral("relays/%1/6/state").arg(boardId_)),
             QList<QByteArray>());
    QCOMPARE(listener_->payloads(QStringLiteral("relays/%1/7/state").arg(boardId_)),
             QList<QByteArray>());
}

void TstMqttBridge::newerBridgeForTheBoardIdTakesItOver()
{
    // Two boards given the same board id by mistake, one bridge each.
    SimulatedBoard otherBoard;
    const QString otherPort = caseDir_->filePath(QStringLiteral("other"));
    QVERIFY2(otherBoard.start({QStringLiteral("--link"), otherPort}),
             qPrintable(otherBoard.errorString()));
    auto older = startBridge({QStringLiteral("--no-discovery")});
    // Started second and on the other board, so the claim on the shared board id passes to it and
    // the older bridge has to give way.
    BridgeProcess newer({QStringLiteral("--port"), otherPort, QStringLiteral("--broker"),
                         broker_.url(), QStringLiteral("--board-id"), boardId_,
                         QStringLiteral("--no-discovery")});

    QCOMPARE(older->finish(), kTakenOverStatus);
    // Being replaced must not read as an outage, since after an outage the bridge connects again
    // and would take the board id back.
    QVERIFY2(!older->log().contains(QStringLiteral("lost the broker")), qPrintable(older->log()));
    const QStringList lines = older->log().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.filter(QStringLiteral("took over")).size(), 1);
    // The blank after %1 is part of the check: without it, board t4 would also match a line about
    // t40.
    QVERIFY2(lines.last().contains(QStringLiteral("another bridge")) &&
                 lines.last().contains(QStringLiteral("took over board %1 ").arg(boardId_)),
             qPrintable(older->log()));
    // The newer bridge holds the board: connected last, and the one to answer.
    const auto lastLine = [&newer] {
        // The newest line counts, not just some line: "connected to" has to be the last thing
        // logged, with no loss or takeover after it. Before the first line there is nothing to
        // take, hence the empty string.
        const QStringList logged = newer.log().split(u'\n', Qt::SkipEmptyParts);
        return logged.isEmpty() ? QString() : logged.constLast();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(lastLine().contains(QStringLiteral("connected to")),
                              qPrintable(newer.log()), kWaitMs);
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/4/set").arg(boardId_), "ON"));
    QVERIFY2(otherBoard.waitForLine(QStringLiteral("AA AA 04 AA AE  accepted"), kWaitMs),
             qPrintable(newer.log()));
    // The command reached only the board behind the newer bridge; the older bridge's board has
    // taken no frame at all.
    QCOMPARE(acceptedFrames(), QStringList());
    QCOMPARE(newer.process().state(), QProcess::Running);
    // The older's "offline" may reach the broker after the newer's "online";
    // the newer, seeing it, says online again.
    QTRY_COMPARE_WITH_TIMEOUT(
        listener_->payloads(QStringLiteral("relays/%1/availability").arg(boardId_)).last(),
        QByteArray("online"), kWaitMs);
}

void TstMqttBridge::restartedBridgeTakesOverItsOwnStaleClaim()
{
    auto first = startBridge({QStringLiteral("--no-discovery")});
    const QString claimTopic = QStringLiteral("relays/%1/bridge").arg(boardId_);
    QTRY_VERIFY_WITH_TIMEOUT(!listener_->payloads(claimTopic).isEmpty(), kWaitMs);
    ::kill(static_cast<pid_t>(first->process().processId()), SIGKILL);
    // -2 stands for an end by a signal. Waiting for it also makes sure that the first process is
    // gone before the next one opens the same port.
    QCOMPARE(first->finish(), -2);

    BridgeProcess again(bridgeArguments({QStringLiteral("--no-discovery")}));
    const QByteArray pid = QByteArray::number(again.process().processId()) + '@';
    // The dead bridge's claim is still retained at the broker, so the new one meets it at its
    // start and has to put its own in its place. The process id at the front tells the two claims
    // apart.
    QTRY_VERIFY2_WITH_TIMEOUT(listener_->payloads(claimTopic).last().startsWith(pid),
                              qPrintable(again.log()), kWaitMs);
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/2/set").arg(boardId_), "ON"));
    QVERIFY2(boardAccepted(QStringLiteral("AA AA 02 AA A8")), qPrintable(again.log()));
    QVERIFY(listener_->waitFor(QStringLiteral("relays/%1/2/state").arg(boardId_), "ON"));
    QCOMPARE(again.process().state(), QProcess::Running);
    // The claim left behind must not be mistaken for that of a newer bridge, which would end this
    // one with kTakenOverStatus.
    QVERIFY2(!again.log().contains(QStringLiteral("took over")), qPrintable(again.log()));
}

// The leading 0 makes the modes octal, with one digit each for owner, group and others; a 4 lets
// them read. 0644 opens the file to both group and others, 0640 to the group and 0604 to others,
// so one open digit has to be enough for the warning.
void TstMqttBridge::passwordFileOthersCanReadIsWarnedAbout_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("warned");
    QTest::newRow("0644: anyone") << 0644 << true;
    QTest::newRow("0640: the group") << 0640 << true;
    QTest::newRow("0604: others") << 0604 << true;
    QTest::newRow("0600: the owner alone") << 0600 << false;
}

void TstMqttBridge::passwordFileOthersCanReadIsWarnedAbout()
{
    QFETCH(int, mode);
    QFETCH(bool, warned);
    MosquittoBroker secured;
    QVERIFY2(secured.startWithPassword(QStringLiteral("relay"), QStringLiteral("pw")),
             qPrintable(secured.errorString()));
    const QString path = caseDir_->filePath(QStringLiteral("password"));
    QFile passwordFile(path);
    QVERIFY(passwordFile.open(QIODevice::WriteOnly));
    passwordFile.write("pw\n");
    passwordFile.close();
    // Set explicitly, because the mode a new file gets depends on the umask of whoever runs the
    // test.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
    BridgeProcess bridge({QStringLiteral("--port"), boardPort_, QStringLiteral("--broker"),
                          secured.url(), QStringLiteral("--board-id"), boardId_,
                          QStringLiteral("--no-discovery"), QStringLiteral("--username"),
                          QStringLiteral("relay"), QStringLiteral("--password-file"), path});
    MqttListener watcher(secured.port(), QStringLiteral("relay"), QStringLiteral("pw"));
    QVERIFY(watcher.start(QStringLiteral("relays/#")));
    // The bridge goes on either way.
    QVERIFY2(watcher.waitFor(QStringLiteral("relays/%1/availability").arg(boardId_), "online"),
             qPrintable(bridge.log()));
    // Picks the warning out by its advice, so that other lines in the log do not change the count.
    const QStringList warnings =
        bridge.log().split(u'\n', Qt::SkipEmptyParts).filter(QStringLiteral("chmod 600"));
    if (!warned) {
        QCOMPARE(warnings, QStringList());
        return;
    }
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(QStringLiteral("relay-mqtt: warning: %1 ").arg(path)),
             qPrintable(warnings.first()));
    QVERIFY2(warnings.first().contains(QStringLiteral("chmod 600 %1").arg(path)),
             qPrintable(warnings.first()));
}

void TstMqttBridge::restoreSwitchesRetainedStates()
{
    // Placed at the broker before the bridge starts, as an earlier run would have left them, and
    // retained, so the bridge gets them on subscribing. They are published as 3 ON, 7 OFF, 12 ON,
    // which is not the order expected on the line.
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/3/state").arg(boardId_), "ON", true));
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/7/state").arg(boardId_), "OFF", true));
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/12/state").arg(boardId_), "ON", true));
    auto bridge =
        startBridge({QStringLiteral("--restore"), QStringLiteral("--gap"), QStringLiteral("0.02")});
    // Channel 12 is the last of the frames expected, so the list is complete once it has come. The
    // check bytes are 07 XOR 55 = 52, 03 XOR AA = A9 and 0C XOR AA = A6.
    QVERIFY(boardAccepted(QStringLiteral("AA AA 0C AA A6")));
    // OFFs before ONs, so that no interlock is ever crossed on the way.
    QCOMPARE(acceptedFrames(), (QStringList{"AA AA 07 55 52", "AA AA 03 AA A9", "AA AA 0C AA A6"}));
    // Commands come after the restored states.
    QVERIFY(listener_->publish(QStringLiteral("relays/%1/3/set").arg(boardId_), "OFF"));
    QVERIFY(boardAccepted(QStringLiteral("AA AA 03 55 56")));
    // Three restored frames and one command, so no restored state was sent a second time.
    QCOMPARE(acceptedFrames().size(), 4);
}

void TstMqttBridge::passwordBrokerTakesRightPassword()
{
    MosquittoBroker secured;
    QVERIFY2(secured.startWithPassword(QStringLiteral("relay"), QStringLiteral("s3cret word")),
             qPrintable(secured.errorString()));
    QTemporaryDir dir;
    QFile passwordFile(dir.filePath(QStringLiteral("password")));
    QVERIFY(passwordFile.open(QIODevice::WriteOnly));
    // The line end does not belong to the password, as the broker was given one without it, while
    // the blank in the middle does and must be kept.
    passwordFile.write("s3cret word\n");
    passwordFile.close();
    BridgeProcess bridge({QStringLiteral("--port"), boardPort_, QStringLiteral("--broker"),
                          secured.url(), QStringLiteral("--board-id"), boardId_,
                          QStringLiteral("--username"), QStringLiteral("relay"),
                          QStringLiteral("--password-file"), passwordFile.fileName()});
    MqttListener watcher(secured.port(), QStringLiteral("relay"), QStringLiteral("s3cret word"));
    QVERIFY(watcher.start(QStringLiteral("relays/#")));
    QVERIFY2(watcher.waitFor(QStringLiteral("relays/%1/availability").arg(boardId_), "online"),
             qPrintable(bridge.log()));
    // The board's port is the first bridge's until it ends.
    bridge.process().terminate();
    QCOMPARE(bridge.finish(), 0);

    // The same password from the environment.
    QProcessEnvironment environment = BridgeProcess::cleanEnvironment();
    environment.insert(QStringLiteral("RELAY_MQTT_PASSWORD"), QStringLiteral("s3cret word"));
    // The added b gives this bridge topics of its own. On the first bridge's availability topic
    // the watcher already holds an "online", which would satisfy the wait below before the second
    // bridge had even connected.
    BridgeProcess second({QStringLiteral("--port"), boardPort_, QStringLiteral("--broker"),
                          secured.url(), QStringLiteral("--board-id"), boardId_ + u'b',
                          QStringLiteral("--username"), QStringLiteral("relay")},
                         environment);
    QVERIFY2(watcher.waitFor(QStringLiteral("relays/%1b/availability").arg(boardId_), "online"),
             qPrintable(second.log()));
}

void TstMqttBridge::wrongPasswordEndsWithReason()
{
    MosquittoBroker secured;
    QVERIFY2(secured.startWithPassword(QStringLiteral("relay"), QStringLiteral("right")),
             qPrintable(secured.errorString()));
    QProcessEnvironment environment = BridgeProcess::cleanEnvironment();
    environment.insert(QStringLiteral("RELAY_MQTT_PASSWORD"), QStringLiteral("wrong"));
    BridgeProcess bridge({QStringLiteral("--port"), boardPort_, QStringLiteral("--broker"),
                          secured.url(), QStringLiteral("--board-id"), boardId_,
                          QStringLiteral("--username"), QStringLiteral("relay")},
                         environment);
    QCOMPARE(bridge.finish(), 1);
    const QStringList lines = bridge.log().split(u'\n', Qt::SkipEmptyParts);
    // One line in all: the reason is given once, and no further attempts with the same password
    // follow it.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("refused the connection")),
             qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(QStringLiteral("not authorised")), qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(QStringLiteral("--username")), qPrintable(lines.first()));
    QCOMPARE(brokenJoins(bridge.log()), QStringList());
}

// The %1 in a reason stands for the broker's port, which is known only when the case runs. The
// first column is a key that the test function turns into a device and a broker: "no device" goes
// with a running broker, the other two with a working board, so each row has a single cause of
// failure.
void TstMqttBridge::unreachableAtStartEndsWithReason_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such device") << "no device"
                                    << "cannot open /dev/relay-mqtt-test-none";
    QTest::newRow("no broker there")
        << "stopped broker"
        << "cannot reach the broker mqtt://127.0.0.1:%1: Connection refused";
    QTest::newRow("a broker that never answers")
        << "silent broker"
        << "cannot reach the broker mqtt://127.0.0.1:%1: no answer within 5 s";
}

void TstMqttBridge::unreachableAtStartEndsWithReason()
{
    QFETCH(QString, where);
    QFETCH(QString, reason);
    // Started and stopped again to get an address whose port nobody listens on any more, so that
    // the system refuses connections to it at once.
    MosquittoBroker stopped;
    QVERIFY(stopped.start());
    stopped.stop();
    SilentListener silent;
    QString broker = where == u"no device" ? broker_.url() : stopped.url();
    if (where == u"silent broker") {
        QVERIFY(silent.listen());
        broker = QStringLiteral("mqtt://127.0.0.1:%1").arg(silent.port());
    }
    BridgeProcess bridge(
        {QStringLiteral("--port"),
         where == u"no device" ? QStringLiteral("/dev/relay-mqtt-test-none") : boardPort_,
         QStringLiteral("--broker"), broker, QStringLiteral("--board-id"), boardId_});
    QCOMPARE(bridge.finish(), 1);
    const QStringList lines = bridge.log().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    if (reason.contains(u"%1"))
        reason = reason.arg(broker.section(u':', -1));
    QVERIFY2(lines.first().startsWith(QStringLiteral("relay-mqtt: ") + reason),
             qPrintable(lines.first()));
}

void TstMqttBridge::waitKeepsTryingUntilBrokerAndBoardAreThere()
{
    // Started once to get an address and then stopped. restart() has to bring it back on the same
    // port, since the bridge is given the URL only here at its start.
    MosquittoBroker later;
    QVERIFY2(later.start(), qPrintable(later.errorString()));
    later.stop();
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("board"));
    // Neither the broker nor the link is there yet. Without --wait either one would end the bridge
    // with status 1, as in unreachableAtStartEndsWithReason.
    BridgeProcess bridge({QStringLiteral("--port"), link, QStringLiteral("--broker"), later.url(),
                          QStringLiteral("--board-id"), boardId_, QStringLiteral("--no-discovery"),
                          QStringLiteral("--wait")});
    QVERIFY2(bridge.waitForLog(QStringLiteral("cannot reach the broker")),
             qPrintable(bridge.log()));
    QVERIFY2(bridge.waitForLog(QStringLiteral("waiting for it (--wait)")),
             qPrintable(bridge.log()));
    QCOMPARE(bridge.process().state(), QProcess::Running);
    QCOMPARE(brokenJoins(bridge.log()), QStringList());

    QVERIFY2(later.restart(), qPrintable(later.errorString()));
    MqttListener watcher(later.port());
    QVERIFY(watcher.start(QStringLiteral("relays/#")));
    const QString availability = QStringLiteral("relays/%1/availability").arg(boardId_);
    // The broker has come but the board has not: the bridge connects all the same and says
    // offline. Waiting for that before making the link shows that the two are waited for
    // separately.
    QVERIFY2(watcher.waitFor(availability, "offline"), qPrintable(bridge.log()));
    // The link appears where --port has pointed from the start, so the bridge has to notice it
    // without being started again.
    QVERIFY(QFile::link(board_->devicePath(), link));
    QVERIFY2(watcher.waitFor(availability, "online"), qPrintable(bridge.log()));
    QVERIFY(watcher.publish(QStringLiteral("relays/%1/2/set").arg(boardId_), "ON"));
    QVERIFY(boardAccepted(QStringLiteral("AA AA 02 AA A8")));
}

// Each row is wrong in one point and gives the part of the message expected. 65 characters and 201
// bytes lie just one over the limits of 64 and 200. 65536 is one more than the two-byte length in
// front of an MQTT string can express, so a length cut to 16 bits would come out as 0 and look
// short.
void TstMqttBridge::usageErrorEndsWithStatusTwo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("board id with #") << QStringList{"--board-id", "b#1"} << "bad --board-id 'b#1'";
    QTest::newRow("password on the line")
        << QStringList{"--username", "u", "--password", "x"} << "--password is not taken";
    QTest::newRow("unknown broker scheme") << QStringList{"--broker", "tcp://x"} << "bad --broker";
    QTest::newRow("board id of 65 characters")
        << QStringList{"--board-id", QString(65, u'b')} << "bad --board-id";
    QTest::newRow("board id of 65536 characters")
        << QStringList{"--board-id", QString(65536, u'b')} << "at most 64 are taken";
    // MQTT keeps topics that begin with $ for the broker's own use, and a subscription to # does
    // not match them.
    QTest::newRow("topic prefix $SYS")
        << QStringList{"--topic-prefix", "$SYS"} << "bad --topic-prefix '$SYS'";
    QTest::newRow("topic prefix with +")
        << QStringList{"--topic-prefix", "a/+"} << "bad --topic-prefix 'a/+'";
    QTest::newRow("topic prefix with an empty level")
        << QStringList{"--topic-prefix", "a//b"} << "bad --topic-prefix 'a//b'";
    QTest::newRow("topic prefix of 201 bytes")
        << QStringList{"--topic-prefix", QString(201, u'p')} << "longer than 200 bytes";
    QTest::newRow("discovery prefix with #")
        << QStringList{"--discovery-prefix", "ha/#"} << "bad --discovery-prefix 'ha/#'";
    QTest::newRow("name of channel 17") << QStringList{"--name", "17=Pump"} << "bad --name";
    // The word is replaced by a path in usageErrorEndsWithStatusTwo(), because the case's folder
    // does not exist yet when the table is built.
    QTest::newRow("names file with a bad line")
        << QStringList{"--names", "BAD_NAMES_FILE"} << "bad --names file";
}

void TstMqttBridge::usageErrorEndsWithStatusTwo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const QString badNames = caseDir_->filePath(QStringLiteral("names"));
    QFile file(badNames);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The first line is right and the second has no channel, so a single bad line has to be enough
    // to refuse the whole file. The file is written for every row but named by only one.
    file.write("1=Fan\nPump\n");
    file.close();
    // Works in place on the copy that QFETCH made; rows without the word stay as they are.
    arguments.replaceInStrings(QStringLiteral("BAD_NAMES_FILE"), badNames);
    BridgeProcess bridge(QStringList{QStringLiteral("--port"), boardPort_} + arguments);
    // 2 is for a wrong command line, as against 1 when the board or the broker cannot be reached
    // and 3 when another bridge took over.
    QCOMPARE(bridge.finish(), 2);
    const QStringList lines = bridge.log().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
}

QTEST_GUILESS_MAIN(TstMqttBridge)
#include "tst_mqtt_bridge.moc"
