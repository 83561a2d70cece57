// SPDX-License-Identifier: MIT
#include "support/mqtt_listener.h"
#include "support/peer_socket.h"
#include "support/test_certificates.h"
#include "web_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTest>
#include <QWebSocket>
#include <csignal>

// Runs relay-web as a separate process and checks it from outside: through its HTTP and WebSocket
// answers, the messages an MQTT listener sees on the broker, and the logs of simulated boards. A
// switch request goes from the HTTP client to relay-web, on as a message under
// relays/<board>/<channel>/set to the board's bridge, and as a frame to the board; the confirmed
// state comes back the same way and ends the request. initTestCase() builds one broker, two
// bridged boards and one relay-web that many of the tests share, while tests needing logins, TLS,
// an outage or a failing start run processes of their own. The shared boards keep their switch
// states and the broker its retained messages from test to test, so the order of the slots
// matters.
Q_DECLARE_METATYPE(QFileDevice::Permissions)

namespace {

constexpr int kWaitMs = BridgeProcess::kWaitMs;

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// Malformed JSON, or JSON that is not an object, becomes an empty object. Looking up a key in it
// gives an undefined value, so a bad answer fails the comparison that follows instead of needing a
// check of its own.
QJsonObject jsonObject(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

// relay-web is connected again this long after its broker's return, whatever
// the outage's length; 2 s of it are for a busy machine.
constexpr int kBackWithinMs = 5000 + 2000;

QByteArray basic(const QByteArray& user, const QByteArray& password)
{
    return basicLogin(user, password);
}

// Turns the exit status into a bool for QVERIFY: 0 is success, any other value a failure to store
// the user.
bool addUser(const QString& usersFile, const QString& name, const QByteArray& password)
{
    return addWebUser(usersFile, name, password) == 0;
}

} // namespace

// relay-web between a private mosquitto (with two simulated boards behind
// real relay-mqtt bridges) and QtNetwork as the HTTP client.
class TstWebApi : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test runs the slots in the order they are declared, and some rely on it. The list of
    // boards is compared while exactly b1, b2, b8 and b9 exist; webSocketTellsEveryChange() kills
    // b2's bridge for good, so tests that switch b2 come before it; and b7 has to stay unknown
    // until offlineBoardIsRetiredFromTheBroker() creates it at the end.
    void initTestCase();
    void cleanupTestCase();

    void boardsAreListedWithNamesAndStates();
    void switchAnswersOnceTheBoardConfirms_data();
    void switchAnswersOnceTheBoardConfirms();
    void allSwitchesSixteenChannels();
    void refusedRequestPublishesNothing_data();
    void refusedRequestPublishesNothing();
    void unconfirmedSwitchAnswers504();
    void unconfirmedSwitchStandsUntilTheBridgeTakesIt();
    void webSocketTellsEveryChange();
    void webSocketOfAnotherSiteIsRefused();
    void pageComesInTheReadersLanguage_data();
    void pageComesInTheReadersLanguage();
    void loginIsRequiredWithUsers();
    void addedUserIsStoredAsHashOnly();
    void httpsWithThrowawayCertificates();
    void unreachableBrokerEndsWithStatusOne();
    void brokerOutageIsToldAndOverWithinSeconds();
    void hundredBoardsAreAllSeenThroughADefaultBroker();
    void connectionHasNaglesAlgorithmOff();
    void passwordFileLogsInAndOthersReadingItIsWarnedAbout_data();
    void passwordFileLogsInAndOthersReadingItIsWarnedAbout();
    void usageErrorEndsWithStatusTwo_data();
    void usageErrorEndsWithStatusTwo();
    void offlineBoardIsRetiredFromTheBroker();

  private:
    QString api(const QString& path) const { return web_->url() + path.mid(1); }
    // Waits until GET /api/boards/id says it is online.
    bool boardOnline(const QString& id, const QString& base);

    // The broker is declared first and therefore destroyed last, after the bridges, the listener
    // and relay-web that are connected to it. Keep this order when adding members.
    MosquittoBroker broker_;
    BridgedBoard b1_;
    BridgedBoard b2_;
    // Subscribed to relays/# for the whole run. It also plays the other MQTT clients: it publishes
    // the availability of boards without a bridge, commands that do not come from relay-web, and
    // the markers that end a listening test.
    std::unique_ptr<MqttListener> listener_;
    std::unique_ptr<WebProcess> web_;
    QNetworkAccessManager network_;
    // Holds the user and password files. Each test uses file names of its own in it, as the
    // directory lives as long as the test object.
    QTemporaryDir dir_;
};

// Starts the parts in the order they depend on each other: broker, bridges, listener, then
// relay-web. A check that fails here makes Qt Test skip the test functions, so they may take web_
// and listener_ as set.
void TstWebApi::initTestCase()
{
    QVERIFY2(broker_.start(), qPrintable(broker_.errorString()));
    // b1 gets a name for channel 5 only. The other channels keep their default names, so both
    // kinds can be compared on one board.
    QVERIFY2(b1_.start(broker_, QStringLiteral("b1"),
                       {QStringLiteral("--name"), QStringLiteral("5=Pump")}),
             qPrintable(b1_.board.errorString() + (b1_.bridge ? b1_.bridge->log() : QString())));
    QVERIFY2(b2_.start(broker_, QStringLiteral("b2")), qPrintable(b2_.board.errorString()));
    listener_ = std::make_unique<MqttListener>(broker_.port());
    QVERIFY(listener_->start(QStringLiteral("relays/#")));
    // b8 says it is online but no bridge answers for it; b9 is offline.
    QVERIFY(listener_->publish(QStringLiteral("relays/b8/availability"), "online", true));
    // Published as retained, like b8's, because relay-web is not running yet: the broker has to
    // hand it both messages when it subscribes.
    QVERIFY(listener_->publish(QStringLiteral("relays/b9/availability"), "offline", true));
    // Port 0 lets the system pick a free port, so test runs do not collide. The real address is
    // known once the process serves, which is why web_->url() is used after waitForServing().
    web_ = std::make_unique<WebProcess>(QStringList{QStringLiteral("--broker"), broker_.url(),
                                                    QStringLiteral("--listen"),
                                                    QStringLiteral("127.0.0.1:0")});
    QVERIFY2(web_->waitForServing(), qPrintable(web_->process().log()));
    QVERIFY(boardOnline(QStringLiteral("b1"), web_->url()));
    // Names arrive in a message separate from the availability, so a board that is online may
    // still lack them. Waiting for "Pump" here lets later tests compare names without a wait.
    // Index 4 is channel 5, as the list starts with channel 1.
    QTRY_COMPARE_WITH_TIMEOUT(
        jsonObject(httpRequest(network_, "GET", api("/api/boards/b1")).body)[u"relays"][4][u"name"]
            .toString(),
        QStringLiteral("Pump"), kWaitMs);
    QVERIFY(boardOnline(QStringLiteral("b2"), web_->url()));
    QVERIFY(boardOnline(QStringLiteral("b8"), web_->url()));
}

// Ends relay-web while the broker and the bridges still run. Qt Test also calls this when
// initTestCase() failed; resetting a null pointer is harmless then.
void TstWebApi::cleanupTestCase()
{
    web_.reset();
}

// Asks over and over until the limit. An error status, a board not known yet and an "online" of
// null or false all count as not yet. The base has to end with a slash, and no login is sent, so
// this works only for a relay-web started without --users.
bool TstWebApi::boardOnline(const QString& id, const QString& base)
{
    return QTest::qWaitFor(
        [&] {
            const HttpAnswer answer = httpRequest(network_, "GET", base + "api/boards/" + id);
            return answer.status == 200 && jsonObject(answer.body)[u"online"].toBool();
        },
        kWaitMs);
}

void TstWebApi::boardsAreListedWithNamesAndStates()
{
    const HttpAnswer answer = httpRequest(network_, "GET", api("/api/boards"));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    const QJsonArray boards = QJsonDocument::fromJson(answer.body).array();
    QStringList ids;
    for (const QJsonValue& board : boards)
        ids << board[u"id"].toString();
    // The whole list is compared, so the boards have to come in this order and with no other among
    // them. b9 belongs to it although it is offline: a board is listed for being known, not for
    // being reachable.
    QCOMPARE(ids, (QStringList{"b1", "b2", "b8", "b9"}));
    QCOMPARE(boards[3][u"online"].toBool(), false);
    const QJsonArray relays = boards[0][u"relays"].toArray();
    QCOMPARE(relays.size(), 16);
    QCOMPARE(relays[4][u"name"].toString(), QStringLiteral("Pump"));
    // A channel without a name of its own gets one made from its number: index 3 is channel 4,
    // hence "Relay 4".
    QCOMPARE(relays[3][u"name"].toString(), QStringLiteral("Relay 4"));
    QCOMPARE(relays[15][u"channel"].toInt(), 16);
    // Nothing has switched channel 16 of b1 so far, so its state may be unknown. Then it has to be
    // null, not some other type or a missing key, for which isNull() is false.
    QVERIFY(relays[15][u"state"].isNull() || relays[15][u"state"].isString());
}

// The frame column is what the board has to log. Its third byte is the channel, its fourth AA for
// ON or 55 for OFF, and its last the XOR of these two: 05 with AA gives AF, 05 with 55 gives 50,
// and channel 12 (0C) with AA gives A6.
void TstWebApi::switchAnswersOnceTheBoardConfirms_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("state");
    QTest::newRow("ON as text to b1 channel 5")
        << "/api/boards/b1/relays/5" << QByteArray("text/plain") << QByteArray("ON")
        << "AA AA 05 AA AF"
        << "ON";
    // Lower case and a line end, as a shell's echo would send them, have to be understood like the
    // plain word. The row also brings channel 5 back to OFF after the row before it.
    QTest::newRow("off as text to b1 channel 5")
        << "/api/boards/b1/relays/5" << QByteArray("text/plain") << QByteArray("off\n")
        << "AA AA 05 55 50"
        << "OFF";
    QTest::newRow("JSON to b2 channel 12")
        << "/api/boards/b2/relays/12" << QByteArray("application/json")
        << QByteArray(R"({"state": "ON"})") << "AA AA 0C AA A6"
        << "ON";
}

// Checks both ends of a switch: the answer has to carry the confirmed state, and the simulated
// board has to have accepted the matching frame.
void TstWebApi::switchAnswersOnceTheBoardConfirms()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);
    QFETCH(QString, frame);
    QFETCH(QString, state);
    const HttpAnswer answer =
        httpRequest(network_, "PUT", api(path), body, {{"Content-Type", type}});
    QCOMPARE(answer.status, 200);
    const QJsonObject relay = jsonObject(answer.body);
    QCOMPARE(relay[u"state"].toString(), state);
    // The expected channel is the last part of the path: "/api/boards/b2/relays/12" gives 12. This
    // keeps the rows free of a column that would repeat it.
    QCOMPARE(relay[u"channel"].toInt(), path.section(u'/', -1).toInt());
    SimulatedBoard& board = path.contains(u"/b1/") ? b1_.board : b2_.board;
    // The board's log reaches the test from another source than the HTTP answer and may lag behind
    // it, so this waits for the line instead of looking once.
    QVERIFY2(board.waitForLine(frame + QStringLiteral("  accepted"), kWaitMs),
             qPrintable(board.log()));
}

// One PUT to the board's relays, without a channel, switches all of them. The answer has to list
// 16 relays that are ON, and the frame for channel 16 (hex 10, with AA giving BA) shows that the
// command reached the last one. It leaves b2 fully ON, which makes the later OFF of channel 9 a
// real change.
void TstWebApi::allSwitchesSixteenChannels()
{
    const HttpAnswer answer = httpRequest(network_, "PUT", api("/api/boards/b2/relays"), "ON");
    QCOMPARE(answer.status, 200);
    const QJsonArray relays = jsonObject(answer.body)[u"relays"].toArray();
    QCOMPARE(relays.size(), 16);
    for (const QJsonValue& relay : relays)
        QCOMPARE(relay[u"state"].toString(), QStringLiteral("ON"));
    QVERIFY2(b2_.board.waitForLine(QStringLiteral("AA AA 10 AA BA  accepted"), kWaitMs),
             qPrintable(b2_.board.log()));
}

// Each row is a request that has to fail with its status before anything goes to the broker. The
// board tells some of them apart: b7 is not known (404), b9 is known but offline (409).
void TstWebApi::refusedRequestPublishesNothing_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<int>("status");
    const Headers text{{"Content-Type", "text/plain"}};
    QTest::newRow("404 unknown board")
        << QByteArray("PUT") << "/api/boards/b7/relays/1" << QByteArray("ON") << text << 404;
    QTest::newRow("404 channel 17")
        << QByteArray("PUT") << "/api/boards/b1/relays/17" << QByteArray("ON") << text << 404;
    QTest::newRow("404 channel all")
        << QByteArray("PUT") << "/api/boards/b1/relays/all" << QByteArray("ON") << text << 404;
    QTest::newRow("400 body") << QByteArray("PUT") << "/api/boards/b1/relays/1"
                              << QByteArray("FLIP") << text << 400;
    // Holds only while the state of b1's channel 1 is unknown, as there is nothing to toggle from.
    // No other test may switch that channel; they use 2, 5, 7 and 9 of b1.
    QTest::newRow("409 TOGGLE of a state not known")
        << QByteArray("PUT") << "/api/boards/b1/relays/1" << QByteArray("TOGGLE") << text << 409;
    // The JSON is well formed and has the right key, but its state is a boolean where a text such
    // as "ON" is expected.
    QTest::newRow("400 JSON") << QByteArray("PUT") << "/api/boards/b1/relays/1"
                              << QByteArray(R"({"state":true})")
                              << Headers{{"Content-Type", "application/json"}} << 400;
    // 2000 bytes are over the limit of 1 KB. The size has to be refused as such, with 413, and not
    // as an unknown word with 400.
    QTest::newRow("413 body over 1 KB")
        << QByteArray("PUT") << "/api/boards/b1/relays/1" << QByteArray(2000, 'x') << text << 413;
    QTest::newRow("409 offline board")
        << QByteArray("PUT") << "/api/boards/b9/relays/1" << QByteArray("ON") << text << 409;
    // The body and the path are those of a valid request; the Origin header alone makes the
    // difference. A browser sends it for a page of another site, which must not be able to switch
    // relays.
    QTest::newRow("403 another site's page")
        << QByteArray("PUT") << "/api/boards/b1/relays/1" << QByteArray("ON")
        << Headers{{"Content-Type", "text/plain"}, {"Origin", "http://evil.example"}} << 403;
    QTest::newRow("405 POST") << QByteArray("POST") << "/api/boards/b1/relays/1" << QByteArray("ON")
                              << text << 405;
    // The path looks like the MQTT topic of a command, with /set at its end, but HTTP paths do not
    // map to topics one to one.
    QTest::newRow("404 a topic's path")
        << QByteArray("PUT") << "/api/boards/b1/relays/1/set" << QByteArray("ON") << text << 404;
}

void TstWebApi::refusedRequestPublishesNothing()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(Headers, headers);
    QFETCH(int, status);
    // A listener of its own, started before the request, so its list of messages begins empty. The
    // pattern takes commands for any board and channel, so one that went to the wrong board would
    // be noticed too.
    MqttListener commands(broker_.port());
    QVERIFY(commands.start(QStringLiteral("relays/+/+/set")));
    const HttpAnswer answer = httpRequest(network_, method, api(path), body, headers);
    QCOMPARE(answer.status, status);
    // A refusal has to say why: each of these answers is a JSON object with an "error", whatever
    // its status.
    QVERIFY2(jsonObject(answer.body).contains(u"error"), answer.body.constData());
    // A command of the test's own after the answer: whatever relay-web had
    // published would have come before it.
    QVERIFY(listener_->publish(QStringLiteral("relays/marker/1/set"), "ON"));
    QVERIFY(commands.waitFor(QStringLiteral("relays/marker/1/set"), "ON"));
    // Exactly one message, the marker. A second one would be a command that the refused request
    // let through.
    QCOMPARE(commands.messages().size(), 1);
}

// b8 is listed as online but has no bridge, so nothing ever confirms its switch. relay-web has to
// give up after 3 s with 504, a different answer from the 409 for a board known to be offline.
void TstWebApi::unconfirmedSwitchAnswers504()
{
    MqttListener commands(broker_.port());
    QVERIFY(commands.start(QStringLiteral("relays/b8/#")));
    const HttpAnswer answer = httpRequest(network_, "PUT", api("/api/boards/b8/relays/3"), "ON");
    QCOMPARE(answer.status, 504);
    QVERIFY2(jsonObject(answer.body)[u"error"].toString().contains(u"within 3 s"),
             answer.body.constData());
    // Compares the payloads of this one topic, because relays/b8/# also delivers b8's retained
    // availability. The list has to hold a single "ON": the command was sent, and it was not
    // repeated while relay-web waited.
    QCOMPARE(commands.payloads(QStringLiteral("relays/b8/3/set")), QList<QByteArray>{"ON"});
}

void TstWebApi::unconfirmedSwitchStandsUntilTheBridgeTakesIt()
{
    // A bridge that pauses (a busy machine, a debugger) longer than 3 s.
    const QString frameText = QStringLiteral("AA AA 09 55 5C  accepted");
    // Counts the lines that are there already, so that an earlier OFF of channel 9 in the log
    // could not pass for the one this test causes.
    const qsizetype before = b2_.board.lines().filter(frameText).size();
    // SIGSTOP freezes the bridge without closing its connection to the broker. The command
    // therefore waits for it there and is taken up after SIGCONT, whereas a killed bridge would
    // turn the board offline.
    const auto pid = static_cast<pid_t>(b2_.bridge->process().processId());
    ::kill(pid, SIGSTOP);
    // The answer is checked only after SIGCONT has been sent. A QCOMPARE that fails returns from
    // the function at once, and before SIGCONT that would leave the bridge frozen for the tests
    // that follow.
    const HttpAnswer answer = httpRequest(network_, "PUT", api("/api/boards/b2/relays/9"), "OFF");
    ::kill(pid, SIGCONT);
    QCOMPARE(answer.status, 504);
    const QString error = jsonObject(answer.body)[u"error"].toString();
    QVERIFY2(error.contains(u"did not confirm OFF within 3 s; the command stands until its bridge "
                            "carries it out"),
             qPrintable(error));
    // And so it is: the board switches, and the API says so.
    QTRY_VERIFY2_WITH_TIMEOUT(b2_.board.lines().filter(frameText).size() > before,
                              qPrintable(b2_.bridge->log()), kWaitMs);
    // The state comes back through the bridge and the broker after the board has switched, so the
    // API may show it a little later. Index 8 is channel 9.
    QTRY_COMPARE_WITH_TIMEOUT(
        jsonObject(httpRequest(network_, "GET", api("/api/boards/b2")).body)[u"relays"][8][u"state"]
            .toString(),
        QStringLiteral("OFF"), kWaitMs);
}

// Covers the messages of the event stream in turn: a full list of the boards on connecting, a
// "state" when a relay switches, and an "online" when a board comes or goes. The second part is
// caused by an MQTT client, so it shows that changes not asked for over HTTP are told as well.
void TstWebApi::webSocketTellsEveryChange()
{
    QWebSocket socket;
    QList<QJsonObject> messages;
    connect(&socket, &QWebSocket::textMessageReceived, this,
            [&](const QString& text) { messages << jsonObject(text.toUtf8()); });
    // replace() changes the string in place, so it works on a copy of the URL. Only the scheme
    // differs: the WebSocket is served on the same port as HTTP.
    QString url = web_->url();
    socket.open(QUrl(url.replace(QStringLiteral("http://"), QStringLiteral("ws://")) +
                     QStringLiteral("api/events")));
    QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), kWaitMs);
    QCOMPARE(messages.first()[u"type"].toString(), QStringLiteral("boards"));
    // The four boards of initTestCase(). Tests that add boards to the shared broker have to run
    // after this one.
    QCOMPARE(messages.first()[u"boards"].toArray().size(), 4);

    // Another MQTT client switches b1's channel 9 through its bridge.
    QVERIFY(listener_->publish(QStringLiteral("relays/b1/9/set"), "ON"));
    // Returns the state from the first message about b1's channel 9, or an empty text while there
    // is none. Messages of other types and about other relays are passed over, as their number and
    // order are not fixed.
    const auto stateOf9 = [&] {
        for (const QJsonObject& message : messages) {
            if (message[u"type"].toString() == u"state" && message[u"id"].toString() == u"b1" &&
                message[u"relay"][u"channel"].toInt() == 9)
                return message[u"relay"][u"state"].toString();
        }
        return QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(stateOf9(), QStringLiteral("ON"), kWaitMs);

    // A board that goes away.
    const auto offline = [&] {
        return std::any_of(messages.begin(), messages.end(), [](const QJsonObject& message) {
            return message[u"type"].toString() == u"online" && message[u"id"].toString() == u"b2" &&
                   !message[u"online"].toBool();
        });
    };
    // Killing the process gives the bridge no chance to say goodbye, so the change to offline has
    // to come about without its help. The bridge is not started again: b2 stays offline for the
    // rest of the run.
    b2_.bridge->process().kill();
    // Much longer than the usual limit, as the time until the loss of a bridge is noticed is not
    // what this test measures.
    QTRY_VERIFY_WITH_TIMEOUT(offline(), 60000);
}

// The counterpart of the 403 for a PUT from another site. A page could otherwise read the states
// of the relays through a WebSocket, as browsers do not apply the same-origin rule to these
// connections.
void TstWebApi::webSocketOfAnotherSiteIsRefused()
{
    QWebSocket socket(QStringLiteral("http://evil.example"));
    QSignalSpy disconnected(&socket, &QWebSocket::disconnected);
    QList<QString> messages;
    connect(&socket, &QWebSocket::textMessageReceived, this,
            [&](const QString& text) { messages << text; });
    QString url = web_->url();
    socket.open(QUrl(url.replace(QStringLiteral("http://"), QStringLiteral("ws://")) +
                     QStringLiteral("api/events")));
    QVERIFY(disconnected.wait(kWaitMs));
    // A close code travels in a WebSocket close frame, so the refusal comes after the handshake
    // and with a reason the client can read. No message may have been sent before it, not even the
    // list of boards.
    QCOMPARE(socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    QVERIFY(messages.isEmpty());
}

// The language is chosen by Accept-Language. The third row is the subtle one: zh-TW must not fall
// back to the Simplified Chinese page, but go on to the reader's next choice, English.
void TstWebApi::pageComesInTheReadersLanguage_data()
{
    QTest::addColumn<QByteArray>("acceptLanguage");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("unnamed");
    QTest::newRow("no preference") << QByteArray() << "en"
                                   << "Relay boards"
                                   << "Relay 4";
    QTest::newRow("Simplified Chinese") << QByteArray("zh-CN,zh;q=0.9,en;q=0.8") << "zh-CN"
                                        << QStringLiteral("继电器板") << QStringLiteral("继电器 4");
    QTest::newRow("Traditional Chinese, then English") << QByteArray("zh-TW,en;q=0.5") << "en"
                                                       << "Relay boards"
                                                       << "Relay 4";
}

void TstWebApi::pageComesInTheReadersLanguage()
{
    QFETCH(QByteArray, acceptLanguage);
    QFETCH(QString, lang);
    QFETCH(QString, title);
    QFETCH(QString, unnamed);
    const Headers headers{{"Accept-Language", acceptLanguage}};
    const HttpAnswer page = httpRequest(network_, "GET", api("/"), {}, headers);
    QCOMPARE(page.status, 200);
    QCOMPARE(page.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    const QString html = QString::fromUtf8(page.body);
    QVERIFY2(html.contains(QStringLiteral("<html lang=\"%1\">").arg(lang)), qPrintable(html));
    QVERIFY2(html.contains(QStringLiteral("<title>%1</title>").arg(title)), qPrintable(html));
    const HttpAnswer board = httpRequest(network_, "GET", api("/api/boards/b1"), {}, headers);
    // The same header also steers the API: the default name of channel 4 is translated, whereas
    // "Pump", a name given by the user, is the same in each language.
    QCOMPARE(jsonObject(board.body)[u"relays"][3][u"name"].toString(), unnamed);
    QCOMPARE(jsonObject(board.body)[u"relays"][4][u"name"].toString(), QStringLiteral("Pump"));
}

// Uses a relay-web of its own with --users on the shared broker, so b1 can be reached through both
// processes. It checks the login for reading, for switching and for the WebSocket.
void TstWebApi::loginIsRequiredWithUsers()
{
    const QString users = dir_.filePath(QStringLiteral("login-users"));
    QVERIFY(addUser(users, QStringLiteral("alice"), "wonder land"));
    WebProcess web({QStringLiteral("--broker"), broker_.url(), QStringLiteral("--listen"),
                    QStringLiteral("127.0.0.1:0"), QStringLiteral("--users"), users});
    QVERIFY2(web.waitForServing(), qPrintable(web.process().log()));
    const QString boards = web.url() + QStringLiteral("api/boards/b1");

    const HttpAnswer none = httpRequest(network_, "GET", boards);
    QCOMPARE(none.status, 401);
    // This header makes a browser ask for name and password. The charset tells it to send them as
    // UTF-8, which matters for passwords beyond ASCII.
    QCOMPARE(none.header("WWW-Authenticate"),
             QByteArray("Basic realm=\"relay-web\", charset=\"UTF-8\""));
    // One wrong password that differs only in its last letter, then an unknown user with a
    // password that is right for someone else. The right login follows twice: the failures before
    // it must not shut alice out, and having been accepted once must not change the answer.
    const struct
    {
        QByteArray user;
        QByteArray password;
        int status;
    } logins[] = {{"alice", "wonder lane", 401},
                  {"bob", "wonder land", 401},
                  {"alice", "wonder land", 200},
                  {"alice", "wonder land", 200}};
    for (const auto& login : logins) {
        const HttpAnswer answer = httpRequest(
            network_, "GET", boards, {}, {{"Authorization", basic(login.user, login.password)}});
        QCOMPARE(answer.status, login.status);
    }
    // A state-changing request needs the login too, and publishes nothing without it.
    MqttListener commands(broker_.port());
    QVERIFY(commands.start(QStringLiteral("relays/+/+/set")));
    QCOMPARE(httpRequest(network_, "PUT", boards + QStringLiteral("/relays/2"), "ON").status, 401);
    // A valid login does not replace the check of the origin. Browsers add a stored Basic login by
    // themselves, also to requests started by another site's page.
    QCOMPARE(httpRequest(network_, "PUT", boards + QStringLiteral("/relays/2"), "ON",
                         {{"Authorization", basic("alice", "wonder land")},
                          {"Origin", "http://evil.example"}})
                 .status,
             403);
    QVERIFY(listener_->publish(QStringLiteral("relays/marker/1/set"), "ON"));
    QVERIFY(commands.waitFor(QStringLiteral("relays/marker/1/set"), "ON"));
    // The marker alone, so neither the request without a login nor the one from another site sent
    // a command. This has to be checked before the next request, which is accepted and publishes a
    // command of its own.
    QCOMPARE(commands.messages().size(), 1);
    // The same request with relay-web's own address as the origin goes through. An origin has no
    // slash at its end, so the last character of the URL is cut off.
    const HttpAnswer switched =
        httpRequest(network_, "PUT", boards + QStringLiteral("/relays/2"), "ON",
                    {{"Authorization", basic("alice", "wonder land")},
                     {"Origin", web.url().chopped(1).toUtf8()}});
    QCOMPARE(switched.status, 200);

    // The WebSocket asks for the same login.
    QString events = web.url() + QStringLiteral("api/events");
    events.replace(QStringLiteral("http://"), QStringLiteral("ws://"));
    QWebSocket anonymous;
    QSignalSpy closed(&anonymous, &QWebSocket::disconnected);
    anonymous.open(QUrl(events));
    QVERIFY(closed.wait(kWaitMs));
    QWebSocket loggedIn;
    QSignalSpy received(&loggedIn, &QWebSocket::textMessageReceived);
    // The login goes into the handshake request as an ordinary header. A first message received
    // shows that the connection was accepted and not just opened and closed again.
    QNetworkRequest handshake{QUrl(events)};
    handshake.setRawHeader("Authorization", basic("alice", "wonder land"));
    loggedIn.open(handshake);
    QVERIFY(received.wait(kWaitMs));
}

// Follows a user file through adding, a refused change and removing. The file is opened anew for
// each look, so what is read is what lies under that name at that moment.
void TstWebApi::addedUserIsStoredAsHashOnly()
{
    const QString users = dir_.filePath(QStringLiteral("stored-users"));
    QVERIFY(addUser(users, QStringLiteral("alice"), "first secret"));
    QVERIFY(addUser(users, QStringLiteral("bob"), "second secret"));
    // Read and write for the owner alone, mode 600. Qt reports the rights of the owner and those
    // of the current user as separate flags, and as the test owns the file both pairs are set.
    QCOMPARE(QFile::permissions(users), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadUser | QFileDevice::WriteUser);
    QFile file(users);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    QVERIFY2(text.startsWith("alice:pbkdf2-sha256:") && text.contains("\nbob:pbkdf2-sha256:"),
             text.constData());
    // Both passwords contain this word, so one search covers the two of them.
    QVERIFY(!text.contains("secret"));

    // A short password changes nothing, for a new user or an old one.
    for (const char* name : {"carol", "bob"}) {
        WebProcess shortOne({QStringLiteral("--users"), users, QStringLiteral("--add-user"),
                             QString::fromLatin1(name)});
        // "secret7" has 7 characters, one fewer than needed. Closing the channel ends the
        // program's input after this line, so it cannot wait for more.
        shortOne.process().process().write("secret7\n");
        shortOne.process().process().closeWriteChannel();
        QCOMPARE(shortOne.process().finish(), 1);
        QVERIFY2(shortOne.process().log().contains(u"give at least 8"),
                 qPrintable(shortOne.process().log()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The whole content has to be the same as before, byte for byte: carol was not added, and
        // bob keeps the password he had.
        QCOMPARE(file.readAll(), text);
        file.close();
    }

    WebProcess removing({QStringLiteral("--users"), users, QStringLiteral("--remove-user"),
                         QStringLiteral("alice")});
    QCOMPARE(removing.process().finish(), 0);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // alice stood on the first line, so a file that now begins with bob has lost her entry and
    // kept his.
    QVERIFY(file.readAll().startsWith("bob:"));
    // Removing a user who is not there is reported as a failure with status 1, so that a mistyped
    // name does not look like success.
    WebProcess again({QStringLiteral("--users"), users, QStringLiteral("--remove-user"),
                      QStringLiteral("alice")});
    QCOMPARE(again.process().finish(), 1);
    QVERIFY2(again.process().log().contains(QStringLiteral("alice is not in")),
             qPrintable(again.process().log()));
}

void TstWebApi::httpsWithThrowawayCertificates()
{
    TestCertificates certificates;
    QVERIFY2(certificates.makeAuthority(QStringLiteral("ca")) &&
                 certificates.makeServer(QStringLiteral("web"), QStringLiteral("ca"),
                                         QStringLiteral("IP:127.0.0.1")),
             qPrintable(certificates.errorString()));
    const QString users = dir_.filePath(QStringLiteral("tls-users"));
    QVERIFY(addUser(users, QStringLiteral("alice"), "wonder land"));
    WebProcess web({QStringLiteral("--broker"), broker_.url(), QStringLiteral("--listen"),
                    QStringLiteral("127.0.0.1:0"), QStringLiteral("--users"), users,
                    QStringLiteral("--tls-cert"), certificates.certificate(QStringLiteral("web")),
                    QStringLiteral("--tls-key"), certificates.key(QStringLiteral("web"))});
    QVERIFY2(web.waitForServing(), qPrintable(web.process().log()));
    QVERIFY2(web.url().startsWith(QStringLiteral("https://127.0.0.1:")), qPrintable(web.url()));
    // Over loopback with TLS: nothing to warn about.
    QVERIFY2(!web.process().log().contains(QStringLiteral("without TLS")),
             qPrintable(web.process().log()));

    // Works on a copy of the default configuration that trusts only the throwaway authority. The
    // default stays as it is, which the stranger further down depends on.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(
        QSslCertificate::fromPath(certificates.certificate(QStringLiteral("ca"))));
    const Headers login{{"Authorization", basic("alice", "wonder land")}};
    const HttpAnswer answer =
        httpRequest(network_, "GET", web.url() + QStringLiteral("api/boards"), {}, login, tls);
    QCOMPARE(answer.status, 200);
    QCOMPARE(QJsonDocument::fromJson(answer.body).array().first()[u"id"].toString(),
             QStringLiteral("b1"));
    // A switch has to work over TLS as it does without, down to the board: channel 7 with AA gives
    // AD as the last byte of the frame.
    const HttpAnswer switched = httpRequest(
        network_, "PUT", web.url() + QStringLiteral("api/boards/b1/relays/7"), "ON", login, tls);
    QCOMPARE(switched.status, 200);
    QVERIFY2(b1_.board.waitForLine(QStringLiteral("AA AA 07 AA AD  accepted"), kWaitMs),
             qPrintable(b1_.board.log()));

    // A client that does not trust the authority gets nothing (a client of
    // its own: the one above would reuse its trusted connection).
    QNetworkAccessManager stranger;
    const HttpAnswer untrusted =
        httpRequest(stranger, "GET", web.url() + QStringLiteral("api/boards"), {}, login);
    QCOMPARE(untrusted.error, QNetworkReply::SslHandshakeFailedError);
    // Plain HTTP on the HTTPS port gets no answer either.
    QString plain = web.url();
    plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    // Only a status of 200 is ruled out. How the attempt ends, with a closed connection or another
    // error, is left open.
    QVERIFY(httpRequest(stranger, "GET", plain + QStringLiteral("api/boards"), {}, login).status !=
            200);
}

// A broker started and stopped again leaves a well-formed address where nothing listens any more.
// Without --wait relay-web has to end with status 1 and name that address; with it, the process
// has to stay and keep trying.
void TstWebApi::unreachableBrokerEndsWithStatusOne()
{
    MosquittoBroker stopped;
    QVERIFY2(stopped.start(), qPrintable(stopped.errorString()));
    stopped.stop();
    WebProcess web({QStringLiteral("--broker"), stopped.url(), QStringLiteral("--listen"),
                    QStringLiteral("127.0.0.1:0")});
    QCOMPARE(web.process().finish(), 1);
    QVERIFY2(web.process().log().contains(
                 QStringLiteral("relay-web: cannot reach the broker %1").arg(stopped.url())),
             qPrintable(web.process().log()));

    WebProcess waiting({QStringLiteral("--broker"), stopped.url(), QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1:0"), QStringLiteral("--wait")});
    QVERIFY2(waiting.process().waitForLog(QStringLiteral("trying again in")),
             qPrintable(waiting.process().log()));
    // The log line alone would not do: the process could have written it and ended all the same.
    QCOMPARE(waiting.process().process().state(), QProcess::Running);
}

// Runs with a broker and a board of its own, as stopping the shared broker would disturb the other
// boards. It goes through three stages: connected, broker gone, and broker back, each seen through
// the API as well as the WebSocket.
void TstWebApi::brokerOutageIsToldAndOverWithinSeconds()
{
    MosquittoBroker own;
    QVERIFY2(own.start(), qPrintable(own.errorString()));
    BridgedBoard board;
    QVERIFY2(board.start(own, QStringLiteral("c1")), qPrintable(board.board.errorString()));
    WebProcess web({QStringLiteral("--broker"), own.url(), QStringLiteral("--listen"),
                    QStringLiteral("127.0.0.1:0")});
    QVERIFY2(web.waitForServing(), qPrintable(web.process().log()));
    QVERIFY(boardOnline(QStringLiteral("c1"), web.url()));
    // Gives the body whatever the status. When no JSON object comes, the lookups yield undefined,
    // which equals neither true nor false; that is why the values are compared with QJsonValue
    // here and not through toBool(), which would make false out of it.
    const auto get = [&](const QString& path) {
        return jsonObject(httpRequest(network_, "GET", web.url() + path).body);
    };
    QCOMPARE(get(QStringLiteral("api/broker"))[u"connected"], QJsonValue(true));
    QWebSocket socket;
    QList<QJsonObject> messages;
    connect(&socket, &QWebSocket::textMessageReceived, this,
            [&](const QString& text) { messages << jsonObject(text.toUtf8()); });
    socket.open(
        QUrl(QString(web.url()).replace(QStringLiteral("http://"), QStringLiteral("ws://")) +
             QStringLiteral("api/events")));
    QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), kWaitMs);
    QCOMPARE(messages.first()[u"broker"][u"connected"], QJsonValue(true));

    own.stop();
    // Neither the broker nor any board is said to be there.
    QTRY_COMPARE_WITH_TIMEOUT(get(QStringLiteral("api/broker"))[u"connected"], QJsonValue(false),
                              kWaitMs);
    const QJsonObject down = get(QStringLiteral("api/broker"));
    QCOMPARE(down[u"broker"].toString(), own.url());
    QVERIFY2(QDateTime::fromString(down[u"nextAttempt"].toString(), Qt::ISODateWithMs).isValid(),
             qPrintable(QJsonDocument(down).toJson()));
    // Null, not false: without the broker nobody knows whether the board is there, and false would
    // claim that it is offline.
    QCOMPARE(get(QStringLiteral("api/boards/c1"))[u"online"], QJsonValue(QJsonValue::Null));
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(messages.cbegin(), messages.cend(),
                                         [](const QJsonObject& m) {
                                             return m[u"type"].toString() == u"broker" &&
                                                    m[u"broker"][u"connected"] == QJsonValue(false);
                                         }),
                             kWaitMs);
    // Looks once and does not wait: by the time the message about the broker has been received,
    // the one that makes the board's state unknown has to be in as well.
    QVERIFY(std::any_of(messages.cbegin(), messages.cend(), [](const QJsonObject& m) {
        return m[u"type"].toString() == u"online" && m[u"id"].toString() == u"c1" &&
               m[u"online"].isNull();
    }));
    // Refused at once with 503, as the command cannot be sent. A 504 would wrongly say that it was
    // sent and not confirmed.
    const HttpAnswer refused =
        httpRequest(network_, "PUT", web.url() + QStringLiteral("api/boards/c1/relays/2"), "ON");
    QCOMPARE(refused.status, 503);
    QVERIFY2(web.process().waitForLog(QStringLiteral("lost the broker")),
             qPrintable(web.process().log()));

    // The outage is the case, not a wait for something: long enough for a
    // back-off without a ceiling to have grown past ten seconds.
    QTest::qWait(20000);
    QVERIFY2(own.restart(), qPrintable(own.errorString()));
    // Started as soon as restart() has returned, so it measures relay-web and the bridge coming
    // back, not the start of the broker.
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    // The wait may take 30 s although only 7 s are allowed. A return that is too slow is then
    // still measured and logged, and fails at the comparison below, with its time known, instead
    // of as a bare timeout.
    QTRY_COMPARE_WITH_TIMEOUT(get(QStringLiteral("api/broker"))[u"connected"], QJsonValue(true),
                              30000);
    QVERIFY(boardOnline(QStringLiteral("c1"), web.url()));
    qInfo("broker and board seen again %lld ms after the broker's return", sinceReturn.elapsed());
    QVERIFY2(sinceReturn.elapsed() <= kBackWithinMs, qPrintable(web.process().log()));
    // The last message has to be the board's return. A later one that took it back, or that a
    // reader of the stream never got, would leave a page showing the wrong state.
    QTRY_VERIFY_WITH_TIMEOUT(messages.last()[u"type"].toString() == u"online" &&
                                 messages.last()[u"id"].toString() == u"c1" &&
                                 messages.last()[u"online"] == QJsonValue(true),
                             kWaitMs);
    QCOMPARE(brokenJoins(web.process().log()), QStringList());
}

void TstWebApi::hundredBoardsAreAllSeenThroughADefaultBroker()
{
    // What 100 bridges leave retained: availability, config and sixteen
    // states each, 1,800 messages, well over the 1,000 a broker as Debian
    // installs it keeps waiting for one client at QoS 1.
    constexpr int kBoards = 100;
    MosquittoBroker own;
    QVERIFY2(own.start(), qPrintable(own.errorString()));
    MqttListener boards(own.port());
    // A topic nobody uses: the client is needed for publishing only and should not receive its own
    // 1,800 messages back.
    QVERIFY(boards.start(QStringLiteral("nothing/here")));
    for (int board = 1; board <= kBoards; ++board) {
        const QString prefix = QStringLiteral("relays/f%1/").arg(board);
        QVERIFY(boards.client().publish(prefix + QStringLiteral("availability"), "online", 1,
                                        true) >= 0);
        QVERIFY(boards.client().publish(prefix + QStringLiteral("config"),
                                        R"({"names":{"1":"Fan"}})", 1, true) >= 0);
        // Odd channels are ON and even ones OFF, sent with QoS 1 and retained like the other two
        // kinds of message.
        for (int channel = 1; channel <= 16; ++channel)
            QVERIFY(boards.client().publish(prefix + QString::number(channel) +
                                                QStringLiteral("/state"),
                                            channel % 2 ? "ON" : "OFF", 1, true) >= 0);
    }
    // The broker has to hold everything before relay-web starts. Otherwise part of the messages
    // would reach it one by one as they are published, and not as the one large batch this test is
    // about.
    QTRY_VERIFY_WITH_TIMEOUT(boards.client().allPublished(), 60000);

    WebProcess web({QStringLiteral("--broker"), own.url(), QStringLiteral("--listen"),
                    QStringLiteral("127.0.0.1:0")});
    QVERIFY2(web.waitForServing(), qPrintable(web.process().log()));
    // Counts the boards that are online and the relays whose state is known, over the whole list.
    // A state that got lost is null, not a string, and is missing from the sum; the full count is
    // 100 boards and 100 * 16 = 1,600 states.
    const auto seen = [&] {
        const QJsonArray list =
            QJsonDocument::fromJson(httpRequest(network_, "GET", web.url() + "api/boards").body)
                .array();
        int online = 0;
        int states = 0;
        for (const QJsonValue& board : list) {
            online += board[u"online"] == QJsonValue(true);
            for (const QJsonValue& relay : board[u"relays"].toArray())
                states += relay[u"state"].isString();
        }
        return std::pair(online, states);
    };
    QTRY_COMPARE_WITH_TIMEOUT(seen(), std::pair(kBoards, kBoards * 16), kWaitMs);
    // The last board came whole, its names too.
    const HttpAnswer answer =
        httpRequest(network_, "GET", web.url() + QStringLiteral("api/boards/f100"));
    QCOMPARE(jsonObject(answer.body)[u"relays"][0][u"name"].toString(), QStringLiteral("Fan"));
}

void TstWebApi::connectionHasNaglesAlgorithmOff()
{
    // Looks at the socket between the shared relay-web and the broker from outside the process.
    // With Nagle's algorithm on, a small message such as a switch command can be held back until
    // earlier data is acknowledged.
    const PeerNoDelay peer =
        noDelayOfConnection(web_->process().process().processId(), broker_.port());
    // Not being permitted to look at another process's socket says nothing about relay-web, so the
    // test is skipped. Being permitted but finding no value is a failure.
    if (peer.notAllowed)
        QSKIP(qPrintable(peer.why));
    QVERIFY2(peer.noDelay.has_value(), qPrintable(peer.why));
    QVERIFY(*peer.noDelay);
}

void TstWebApi::passwordFileLogsInAndOthersReadingItIsWarnedAbout_data()
{
    // A column of this type, and the QFETCH for it, need the type to be known to Qt's meta-type
    // system; the declaration at the top provides that.
    QTest::addColumn<QFileDevice::Permissions>("permissions");
    QTest::addColumn<bool>("warned");
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QTest::newRow("the owner alone") << owner << false;
    // The group and others may read the file, but not write it: reading alone is enough for the
    // warning.
    QTest::newRow("anyone") << (owner | QFileDevice::ReadGroup | QFileDevice::ReadOther) << true;
}

void TstWebApi::passwordFileLogsInAndOthersReadingItIsWarnedAbout()
{
    QFETCH(QFileDevice::Permissions, permissions);
    QFETCH(bool, warned);
    MosquittoBroker secured;
    QVERIFY2(secured.startWithPassword(QStringLiteral("relay"), QStringLiteral("s3cret word")),
             qPrintable(secured.errorString()));
    QFile passwordFile(dir_.filePath(QStringLiteral("broker-password")));
    QVERIFY(passwordFile.open(QIODevice::WriteOnly));
    // The line end is not part of the password the broker was given. The login can only succeed if
    // relay-web leaves it out.
    passwordFile.write("s3cret word\n");
    passwordFile.close();
    // Set anew for each row, as both write the same file and an existing one keeps the permissions
    // it had.
    QVERIFY(passwordFile.setPermissions(permissions));
    WebProcess web({QStringLiteral("--broker"), secured.url(), QStringLiteral("--listen"),
                    QStringLiteral("127.0.0.1:0"), QStringLiteral("--username"),
                    QStringLiteral("relay"), QStringLiteral("--password-file"),
                    passwordFile.fileName()});
    // Checked in both rows: a file that others can read brings a warning, but relay-web still uses
    // it and connects.
    QVERIFY2(web.process().waitForLog(QStringLiteral("connected to %1").arg(secured.url())),
             qPrintable(web.process().log()));
    const QStringList warnings =
        web.process().log().split(u'\n').filter(QStringLiteral("chmod 600"));
    // Counts the lines with the advice "chmod 600", so the warning has to appear once when it is
    // due, not repeatedly, and not at all for a file only its owner can read.
    QCOMPARE(warnings.size(), warned ? 1 : 0);
    if (warned)
        QVERIFY2(warnings.first().startsWith(
                     QStringLiteral("relay-web: warning: %1 ").arg(passwordFile.fileName())),
                 qPrintable(warnings.first()));

    WebProcess missing({QStringLiteral("--broker"), secured.url(), QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1:0"), QStringLiteral("--username"),
                        QStringLiteral("relay"), QStringLiteral("--password-file"),
                        dir_.filePath(QStringLiteral("no-such-file"))});
    // Status 1, as the arguments themselves are in order and only the file is missing; status 2 is
    // for usage errors. The message has to be the first thing in the log, before any word about
    // the broker.
    QCOMPARE(missing.process().finish(), 1);
    QVERIFY2(missing.process().log().startsWith(
                 QStringLiteral("relay-web: cannot read the password file %1: ")
                     .arg(dir_.filePath(QStringLiteral("no-such-file")))),
             qPrintable(missing.process().log()));
}

void TstWebApi::usageErrorEndsWithStatusTwo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    // Listening on all addresses is refused here because no --users comes with it: anyone on the
    // network could switch the relays.
    QTest::newRow("all addresses without users")
        << QStringList{"--listen", "0.0.0.0:8080"}
        << "relay-web: --listen 0.0.0.0:8080 lets other machines switch the relays";
    QTest::newRow("bad listen") << QStringList{"--listen", "nowhere"} << "bad --listen";
    // The file c.pem does not exist, but the missing half of the pair is what has to be reported.
    QTest::newRow("certificate without key")
        << QStringList{"--tls-cert", "c.pem"} << "needs both --tls-cert and --tls-key";
    QTest::newRow("unknown option")
        << QStringList{"--colour"} << "relay-web: unknown option 'colour'";
}

// The error has to be a single line that names the reason, without a usage text or further
// messages after it, and the status is 2 so that a script can tell it from a failure at run time.
void TstWebApi::usageErrorEndsWithStatusTwo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    WebProcess web(arguments);
    QCOMPARE(web.process().finish(), 2);
    const QStringList lines = web.process().log().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
}

void TstWebApi::offlineBoardIsRetiredFromTheBroker()
{
    // b7's bridge is gone for good and left its retained messages behind.
    QVERIFY(listener_->publish(QStringLiteral("relays/b7/5/state"), "ON", true));
    QVERIFY(
        listener_->publish(QStringLiteral("relays/b7/config"), R"({"names":{"5":"Pump"}})", true));
    // This topic lies outside relays/, yet it belongs to the board and has to be cleared with the
    // rest. Home Assistant would otherwise go on listing a switch that no longer exists.
    QVERIFY(listener_->publish(QStringLiteral("homeassistant/switch/b7_5/config"), "{}", true));
    QVERIFY(listener_->publish(QStringLiteral("relays/b7/availability"), "offline", true));
    QTRY_COMPARE_WITH_TIMEOUT(httpRequest(network_, "GET", api("/api/boards/b7")).status, 200,
                              kWaitMs);

    // A board that is online cannot be retired. b1 is asked for again below, to show that the
    // refusal left it in place.
    const HttpAnswer online = httpRequest(network_, "DELETE", api("/api/boards/b1"));
    QCOMPARE(online.status, 409);
    const HttpAnswer retired = httpRequest(network_, "DELETE", api("/api/boards/b7"));
    QCOMPARE(retired.status, 200);
    QCOMPARE(jsonObject(retired.body)[u"retired"].toString(), QStringLiteral("b7"));
    QCOMPARE(httpRequest(network_, "GET", api("/api/boards/b7")).status, 404);
    QCOMPARE(httpRequest(network_, "GET", api("/api/boards/b1")).status, 200);

    // The broker has cleared b7's availability, the last of its messages
    // relay-web clears; a client that comes now finds nothing of b7, as the
    // broker hands it every retained message before the marker it publishes.
    QVERIFY(listener_->waitFor(QStringLiteral("relays/b7/availability"), QByteArray()));
    MqttListener fresh(broker_.port());
    // Subscribes to all topics, since the shared listener sees only those below relays/ and would
    // miss what is left under homeassistant/.
    QVERIFY(fresh.start(QStringLiteral("#")));
    const QString marker = QStringLiteral("relays/b7/marker");
    QVERIFY(fresh.publish(marker, "end"));
    QVERIFY(fresh.waitFor(marker, "end"));
    // Searching for "b7" anywhere in the topic finds both forms, relays/b7/... and
    // homeassistant/switch/b7_5/.... The marker has it in its name too and is therefore let
    // through.
    for (const MqttListener::Message& message : fresh.messages())
        QVERIFY2(!message.topic.contains(u"b7") || message.topic == marker,
                 qPrintable(message.topic));
    // The retired board stays away although its cleared messages came back empty.
    QCOMPARE(httpRequest(network_, "GET", api("/api/boards/b7")).status, 404);
}

// Creates a QCoreApplication, whose event loop the network classes and the waits need, without
// requiring a display. As the class is declared in a .cpp file, its moc output has to be included
// after it.
QTEST_GUILESS_MAIN(TstWebApi)
#include "tst_web_api.moc"
