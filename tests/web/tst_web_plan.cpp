// SPDX-License-Identifier: MIT
#include "web/api_plan.h"
#include "web/board_json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using web::Fleet;
using web::Plan;
using web::Request;

// Lets a Request be a column type of the data tables: addColumn<Request>() looks it up in the
// meta-type system and QFETCH takes it out of the row again. The macro belongs outside any
// namespace, after the full definition of the type.
Q_DECLARE_METATYPE(web::Request)

namespace {

// One fixed UTC instant for everything the fleet is told. Expected times can then be written out
// in full: two seconds later is 01:02:05.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-12-17T01:02:03Z"), Qt::ISODate);

// b1 online with channel 5 named Pump and on, b2 offline, under "relays",
// with the link to the broker up.
Fleet sampleFleet()
{
    // The first argument is the part every topic below begins with. The second comes back word for
    // word in /api/broker and in the 503 messages, so a change here changes those expectations
    // too.
    Fleet fleet(QStringLiteral("relays"), QStringLiteral("mqtt://broker.lan:1883"));
    // Comes before the availabilities. Connecting tells nothing about a board:
    // boardNotYetKnownOfflineIsNotRetired relies on a board staying unknown until its own
    // availability arrives.
    fleet.brokerConnected();
    fleet.apply(QStringLiteral("relays/b1/availability"), "online", kNow);
    // Only channel 5 gets a name, so the other channels of b1 show the fallback name in the
    // reader's language, such as Relay 6.
    fleet.apply(QStringLiteral("relays/b1/config"), R"({"names":{"5":"Pump"}})", kNow);
    // The only state told for b1. Channels 6 and 7 have to stay without one: the null state in the
    // listing and the refused TOGGLE depend on it.
    fleet.apply(QStringLiteral("relays/b1/5/state"), "ON", kNow);
    fleet.apply(QStringLiteral("relays/b2/availability"), "offline", kNow);
    return fleet;
}

// Fills the Request by position, so the order of the values must follow the order of its members.
// The nullopt is the Origin header, absent as with curl; tests that need one set it afterwards.
// The last value is the server's own origin, which a given Origin is held against.
Request put(const QString& path, const QByteArray& body,
            const QByteArray& type = QByteArrayLiteral("text/plain"))
{
    return Request{"PUT", path, type, body, std::nullopt, "http://relays.lan:8080"};
}

// Fixes the language to English instead of taking the machine's, so that expected texts such as
// "Relay 6" hold everywhere. The static is built on the first call, and the reference stays valid
// for all later ones.
const web::PageTexts& english()
{
    static const web::PageTexts texts(QLocale(QLocale::English));
    return texts;
}

} // namespace

// Tests of how a request is decided, without a socket or a broker. A test builds a Fleet from
// sampleFleet(), changes it where needed, hands it to web::planRequest() with a Request and checks
// which alternative of the Plan variant comes back: Publish, Retire, Answer, PageFile or Refusal.
// A few tests call the smaller rules directly: relayJson(), wantedSwitch() and originAllowed(). Qt
// Test runs a slot once for each row that the slot of the same name ending in _data has added.
class TstWebPlan : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void switchRequestPublishesSetCommand_data();
    void switchRequestPublishesSetCommand();
    void badRequestIsRefusedWithStatus_data();
    void badRequestIsRefusedWithStatus();
    void pageFilesAreServed_data();
    void pageFilesAreServed();
    void boardsAreListedSortedById();
    void brokerDownLeavesEveryBoardsAvailabilityUnknown();
    void unnamedChannelsFollowTheReadersLanguage();
    void bodyIsReadAsOnOrOff_data();
    void bodyIsReadAsOnOrOff();
    void originRule_data();
    void originRule();
    void offlineBoardIsRetired();
    void retireIsRefusedWithStatus_data();
    void retireIsRefusedWithStatus();
    void boardNotYetKnownOfflineIsNotRetired();
};

// Each row pairs a request with the whole Publish it must become. All of them address b1, the
// board that is online in sampleFleet(), because the test compares the board id with b1.
void TstWebPlan::switchRequestPublishesSetCommand_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    // 0 stands for all sixteen channels at once, as in the row whose topic ends in all/set.
    QTest::addColumn<int>("channel");
    // The state that confirms it, and the pulse's length in ms (0: none).
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("pulseMs");
    QTest::newRow("ON to channel 5") << put("/api/boards/b1/relays/5", "ON") << "relays/b1/5/set"
                                     << QByteArray("ON") << 5 << true << 0;
    // The payload is OFF in capitals although the body is in lower case: the command sent is
    // normalised, not passed through. 16 is the highest channel allowed.
    QTest::newRow("off in lower case to channel 16")
        << put("/api/boards/b1/relays/16", "off") << "relays/b1/16/set" << QByteArray("OFF") << 16
        << false << 0;
    // The charset parameter after the content type must not keep the body from being read as JSON,
    // and "On" in mixed case counts as ON.
    QTest::newRow("JSON state") << put("/api/boards/b1/relays/1", R"({"state": "On"})",
                                       "application/json; charset=utf-8")
                                << "relays/b1/1/set" << QByteArray("ON") << 1 << true << 0;
    // A path without a channel number addresses the whole board. The line end after OFF is ignored
    // and does not reach the payload.
    QTest::newRow("all sixteen") << put("/api/boards/b1/relays", "OFF\n") << "relays/b1/all/set"
                                 << QByteArray("OFF") << 0 << false << 0;
    // put() leaves the Origin out, so this row sets it: a browser page served from the same
    // scheme, host and port may switch relays.
    Request sameSite = put("/api/boards/b1/relays/2", "ON");
    sameSite.origin = "http://relays.lan:8080";
    QTest::newRow("the page's own origin")
        << sameSite << "relays/b1/2/set" << QByteArray("ON") << 2 << true << 0;
    // TOGGLE goes out as it is, but the state expected to confirm it is worked out from the fleet:
    // channel 5 is ON in sampleFleet(), so on is false here. If the sample state changed, this row
    // and the next would have to change with it.
    QTest::newRow("TOGGLE of a channel that is on")
        << put("/api/boards/b1/relays/5", "toggle") << "relays/b1/5/set" << QByteArray("TOGGLE")
        << 5 << false << 0;
    QTest::newRow("TOGGLE as JSON")
        << put("/api/boards/b1/relays/5", R"({"state":"TOGGLE"})", "application/json")
        << "relays/b1/5/set" << QByteArray("TOGGLE") << 5 << false << 0;
    // A pulse has a topic of its own, and its payload is the length in seconds instead of ON. 10 s
    // is sent as "10" and kept in the plan as 10 * 1000 = 10000 ms.
    QTest::newRow("ON for 10 s") << put("/api/boards/b1/relays/3", R"({"state":"ON","for":10})",
                                        "application/json")
                                 << "relays/b1/3/pulse/set" << QByteArray("10") << 3 << true
                                 << 10'000;
    // The order of the keys does not matter. The fraction stays in the payload as "0.5", while the
    // plan holds 500 ms.
    QTest::newRow("ON for 0.5 s") << put("/api/boards/b1/relays/3", R"({"for":0.5,"state":"on"})",
                                         "application/json")
                                  << "relays/b1/3/pulse/set" << QByteArray("0.5") << 3 << true
                                  << 500;
}

void TstWebPlan::switchRequestPublishesSetCommand()
{
    QFETCH(Request, request);
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(int, channel);
    QFETCH(bool, on);
    QFETCH(int, pulseMs);
    const Plan plan = web::planRequest(request, sampleFleet(), english());
    // Checked first because std::get on a variant that holds another alternative throws. QVERIFY
    // leaves the function when it fails.
    QVERIFY(std::holds_alternative<web::Publish>(plan));
    // The table's 0 becomes an empty optional, which is how a Publish says that the relay is to
    // stay switched; 500 becomes 500 ms.
    std::optional<std::chrono::milliseconds> pulse;
    if (pulseMs)
        pulse = std::chrono::milliseconds(pulseMs);
    // Compares the Publish as a whole, so the topic sent to the broker and the board, channel and
    // state that confirm it are checked together.
    QCOMPARE(std::get<web::Publish>(plan),
             (web::Publish{topic, payload, QStringLiteral("b1"), channel, on, pulse}));
}

// Each row names the status and a piece of the message; the piece is looked for anywhere in the
// text, so wording around it can change freely. brokerDown cuts the link before the request is
// planned. retireIsRefusedWithStatus_data() uses the same four columns because both tables feed
// the same test body.
void TstWebPlan::badRequestIsRefusedWithStatus_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("brokerDown");
    QTest::newRow("unknown board")
        << put("/api/boards/b9/relays/5", "ON") << 404 << "no board \"b9\"" << false;
    // sampleFleet() tells no state for channel 7, so the outcome of a TOGGLE cannot be worked out.
    // That is a conflict with the present state, 409, and not a badly formed request.
    QTest::newRow("TOGGLE of a state not known") << put("/api/boards/b1/relays/7", "TOGGLE") << 409
                                                 << "not known yet; TOGGLE needs it" << false;
    // The sixteen channels may differ in state, so there is no single state that could confirm a
    // TOGGLE of them all.
    QTest::newRow("TOGGLE of all sixteen")
        << put("/api/boards/b1/relays", "TOGGLE") << 400 << "TOGGLE switches one channel" << false;
    // This row and the next cover both halves of the rule for "for": it needs ON, and it needs one
    // channel.
    QTest::newRow("OFF for 10 s") << put("/api/boards/b1/relays/3", R"({"state":"OFF","for":10})",
                                         "application/json")
                                  << 400 << "only ON of one channel takes" << false;
    QTest::newRow("all ON for 10 s")
        << put("/api/boards/b1/relays", R"({"state":"ON","for":10})", "application/json") << 400
        << "only ON of one channel takes" << false;
    // 0.05 s lies below the lower limit of 0.1 s; the next row takes 86401 s, one second above the
    // upper limit of 86400 s, which is 24 hours.
    QTest::newRow("a pulse of 50 ms")
        << put("/api/boards/b1/relays/3", R"({"state":"ON","for":0.05})", "application/json") << 400
        << "seconds from 0.1 to 86400" << false;
    QTest::newRow("a pulse of over a day")
        << put("/api/boards/b1/relays/3", R"({"state":"ON","for":86401})", "application/json")
        << 400 << "seconds from 0.1 to 86400" << false;
    // The length must be a JSON number. "10" in quotes is refused with the general message about
    // the body, not with the one about the range.
    QTest::newRow("a pulse of text")
        << put("/api/boards/b1/relays/3", R"({"state":"ON","for":"10"})", "application/json") << 400
        << "send ON, OFF or TOGGLE" << false;
    // Unknown keys are refused, not skipped, so a misspelt "for" cannot turn a short pulse into a
    // relay that stays on.
    QTest::newRow("a key besides state")
        << put("/api/boards/b1/relays/3", R"({"state":"ON","now":true})", "application/json") << 400
        << "send ON, OFF or TOGGLE" << false;
    // The channel is part of the path, so a bad one is a resource that does not exist, 404, and
    // not a bad body. The rows below try 0, a leading zero and a word; "05" is refused although it
    // reads as 5.
    QTest::newRow("channel 17") << put("/api/boards/b1/relays/17", "ON") << 404
                                << "channel \"17\" is not 1 to 16" << false;
    QTest::newRow("channel 0") << put("/api/boards/b1/relays/0", "ON") << 404 << "1 to 16" << false;
    QTest::newRow("channel 05") << put("/api/boards/b1/relays/05", "ON") << 404 << "1 to 16"
                                << false;
    QTest::newRow("channel raw") << put("/api/boards/b1/relays/raw", "AA AA 01 AA AB") << 404
                                 << "1 to 16" << false;
    // Nothing lies below a channel in the API, even though the MQTT topic for the same relay does
    // end in /set.
    QTest::newRow("a deeper path")
        << put("/api/boards/b1/relays/5/set", "ON") << 404 << "no such resource" << false;
    QTest::newRow("body maybe") << put("/api/boards/b1/relays/5", "maybe") << 400 << "send ON"
                                << false;
    QTest::newRow("empty body") << put("/api/boards/b1/relays/5", "") << 400 << "send ON" << false;
    QTest::newRow("JSON with another key")
        << put("/api/boards/b1/relays/5", R"({"state":"ON","x":1})", "application/json") << 400
        << "send ON" << false;
    QTest::newRow("JSON state as a number")
        << put("/api/boards/b1/relays/5", R"({"state":1})", "application/json") << 400 << "send ON"
        << false;
    // The body alone would do as plain text; the content type is what refuses it.
    QTest::newRow("ON as XML") << put("/api/boards/b1/relays/5", "ON", "application/xml") << 400
                               << "send ON" << false;
    // 1025 spaces and "ON" make 1027 bytes, over the limit of 1024. The size decides here: the
    // answer is 413 and not the 400 of a body that cannot be read.
    QTest::newRow("body over 1 KB") << put("/api/boards/b1/relays/5", QByteArray(1025, ' ') + "ON")
                                    << 413 << "over 1024 bytes" << false;
    // b2 is known, so this is 409 and not the 404 that b9 gets. The next row shows the same for
    // all sixteen channels.
    QTest::newRow("offline board")
        << put("/api/boards/b2/relays/5", "ON") << 409 << "board \"b2\" is offline" << false;
    QTest::newRow("offline board, all")
        << put("/api/boards/b2/relays", "ON") << 409 << "offline" << false;
    // Everything but the Origin matches the first accepted request, so the 403 comes from the
    // origin rule alone.
    Request foreign = put("/api/boards/b1/relays/5", "ON");
    foreign.origin = "http://evil.example";
    QTest::newRow("another site's page") << foreign << 403 << "another site" << false;
    // The path exists but not for this method, which gives 405 and a message naming the method to
    // use. The relay's state is read through its board instead.
    Request get = put("/api/boards/b1/relays/5", "");
    get.method = "GET";
    QTest::newRow("GET a relay") << get << 405 << "use PUT" << false;
    Request post = put("/api/boards", "");
    post.method = "POST";
    QTest::newRow("POST the boards") << post << 405 << "use GET" << false;
    QTest::newRow("unknown API") << put("/api/relays", "ON") << 404 << "no such resource" << false;
    Request pagePut = put("/", "x");
    QTest::newRow("PUT the page") << pagePut << 405 << "use GET" << false;
    // A slash at the end is not dropped: /api/boards/b1/ is another path than /api/boards/b1 and
    // names nothing.
    QTest::newRow("trailing slash")
        << put("/api/boards/b1/", "ON") << 404 << "no such resource" << false;
    // Outside /api the message speaks of a page, not of a resource.
    Request page = put("/index.php", "");
    page.method = "GET";
    QTest::newRow("unknown page") << page << 404 << "no such page" << false;
    // The same request is accepted while the link is up. The message says that nothing was sent,
    // so the reader knows the command is not waiting for a reconnection.
    QTest::newRow("the broker cannot be reached")
        << put("/api/boards/b1/relays/5", "ON") << 503
        << "not connected to the broker mqtt://broker.lan:1883, nothing sent" << true;
    // b2 gives 409 while the link is up. With the link down its availability is no longer known,
    // so the broker is named as the cause and the status is 503.
    QTest::newRow("an offline board while the broker cannot be reached")
        << put("/api/boards/b2/relays", "ON") << 503 << "not connected to the broker" << true;
    Request postBroker = put("/api/broker", "");
    postBroker.method = "POST";
    QTest::newRow("POST the broker") << postBroker << 405 << "use GET" << false;
}

void TstWebPlan::badRequestIsRefusedWithStatus()
{
    QFETCH(Request, request);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(bool, brokerDown);
    // A fresh fleet for each row, so that a row which takes the broker down does not affect the
    // next.
    Fleet fleet = sampleFleet();
    if (brokerDown)
        fleet.brokerDown(kNow.addSecs(2));
    const Plan plan = web::planRequest(request, fleet, english());
    QVERIFY(std::holds_alternative<web::Refusal>(plan));
    QCOMPARE(std::get<web::Refusal>(plan).status, status);
    // Prints the message received when the piece is not in it; a plain QVERIFY would show only the
    // expression that failed.
    QVERIFY2(std::get<web::Refusal>(plan).message.contains(reason),
             qPrintable(std::get<web::Refusal>(plan).message));
}

// The paths of the page map to files in the Qt resource system, marked by the leading ":/". Each
// text type carries its charset, so the browser need not guess it.
void TstWebPlan::pageFilesAreServed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("the page") << "/"
                              << ":/web/index.html" << QByteArray("text/html; charset=utf-8");
    QTest::newRow("its script") << "/app.js"
                                << ":/web/app.js" << QByteArray("text/javascript; charset=utf-8");
    QTest::newRow("its style") << "/style.css"
                               << ":/web/style.css" << QByteArray("text/css; charset=utf-8");
}

void TstWebPlan::pageFilesAreServed()
{
    QFETCH(QString, path);
    QFETCH(QString, resource);
    QFETCH(QByteArray, type);
    // A plain GET: no content type, body or Origin, and an empty own origin, none of which keeps
    // the page from being served.
    Request request{"GET", path, {}, {}, std::nullopt, {}};
    const Plan plan = web::planRequest(request, sampleFleet(), english());
    QVERIFY(std::holds_alternative<web::PageFile>(plan));
    QCOMPARE(std::get<web::PageFile>(plan), (web::PageFile{resource, type}));
}

void TstWebPlan::brokerDownLeavesEveryBoardsAvailabilityUnknown()
{
    Fleet fleet = sampleFleet();
    // Captures the fleet by reference, so the same lambda sees the link go down further on. It
    // reads the plan as an Answer without asking first; any other alternative makes std::get
    // throw.
    const auto get = [&fleet](const QString& path) {
        const Plan plan = web::planRequest(Request{"GET", path, {}, {}, {}, {}}, fleet, english());
        return std::get<web::Answer>(plan).json;
    };
    // The object is compared as a whole, so a key added to /api/broker fails here until it is
    // added to the expectation as well. While connected, nextAttempt is present and null.
    QCOMPARE(get(QStringLiteral("/api/broker")).object(),
             (QJsonObject{{"broker", "mqtt://broker.lan:1883"},
                          {"connected", true},
                          {"nextAttempt", QJsonValue::Null}}));

    // The argument is the time of the next attempt to connect: 01:02:03 plus 2 s comes back as
    // 01:02:05.000Z, in UTC with milliseconds.
    fleet.brokerDown(kNow.addSecs(2));
    QCOMPARE(get(QStringLiteral("/api/broker")).object(),
             (QJsonObject{{"broker", "mqtt://broker.lan:1883"},
                          {"connected", false},
                          {"nextAttempt", "2026-12-17T01:02:05.000Z"}}));
    const QJsonArray boards = get(QStringLiteral("/api/boards")).array();
    // Null and not false: b1 was online and b2 offline before, and with the link down neither is
    // claimed any longer. toBool() would turn null into false, so the value itself is compared.
    QCOMPARE(boards[0][u"online"], QJsonValue(QJsonValue::Null));
    QCOMPARE(boards[1][u"online"], QJsonValue(QJsonValue::Null));
    // The states stay as last told: the page shows them beside "not known".
    QCOMPARE(boards[0][u"relays"][4][u"state"].toString(), QStringLiteral("ON"));
}

void TstWebPlan::boardsAreListedSortedById()
{
    Fleet fleet = sampleFleet();
    // A state for a board not heard of before is enough to add it. a0 is told last and must be
    // listed first, which shows that the order comes from the id and not from arrival.
    fleet.apply(QStringLiteral("relays/a0/3/state"), "OFF", kNow);
    const Plan plan =
        web::planRequest(Request{"GET", "/api/boards", {}, {}, {}, {}}, fleet, english());
    QVERIFY(std::holds_alternative<web::Answer>(plan));
    const QJsonArray boards = std::get<web::Answer>(plan).json.array();
    QCOMPARE(boards.size(), 3);
    QCOMPARE(boards[0][u"id"].toString(), QStringLiteral("a0"));
    QCOMPARE(boards[1][u"id"].toString(), QStringLiteral("b1"));
    QCOMPARE(boards[2][u"id"].toString(), QStringLiteral("b2"));
    QCOMPARE(boards[1][u"online"].toBool(), true);
    QCOMPARE(boards[2][u"online"].toBool(), false);
    const QJsonArray relays = boards[1][u"relays"].toArray();
    // All sixteen channels are listed, whether or not anything was told about them. Index n holds
    // channel n + 1, so relays[4] is channel 5.
    QCOMPARE(relays.size(), 16);
    QCOMPARE(relays[4].toObject(),
             (QJsonObject{{"channel", 5}, {"name", "Pump"}, {"state", "ON"}}));
    // A channel without a name or a state still has all three keys: the fallback name and a null
    // state.
    QCOMPARE(relays[5].toObject(),
             (QJsonObject{{"channel", 6}, {"name", "Relay 6"}, {"state", QJsonValue::Null}}));
    QCOMPARE(boards[0][u"relays"][2][u"state"].toString(), QStringLiteral("OFF"));

    const Plan one =
        web::planRequest(Request{"GET", "/api/boards/b2", {}, {}, {}, {}}, fleet, english());
    QVERIFY(std::holds_alternative<web::Answer>(one));
    QCOMPARE(std::get<web::Answer>(one).json.object()[u"id"].toString(), QStringLiteral("b2"));
    // An unknown id is refused with 404 and does not give an empty answer.
    const Plan none =
        web::planRequest(Request{"GET", "/api/boards/b7", {}, {}, {}, {}}, fleet, english());
    QCOMPARE(std::get<web::Refusal>(none).status, 404);
}

void TstWebPlan::unnamedChannelsFollowTheReadersLanguage()
{
    // Built directly instead of through english(): the texts are an argument, so one process can
    // serve readers of different languages.
    const web::PageTexts chinese(QLocale(QLocale::Chinese, QLocale::China));
    const Fleet fleet = sampleFleet();
    // The board is reached through a pointer into the fleet, so the fleet is kept in a local that
    // outlives the reference.
    const web::Board& board = *fleet.board(QStringLiteral("b1"));
    QCOMPARE(web::relayJson(board, 6, chinese)[u"name"].toString(), QStringLiteral("继电器 6"));
    // A name given in the board's config is shown as it is in every language; only the fallback is
    // translated.
    QCOMPARE(web::relayJson(board, 5, chinese)[u"name"].toString(), QStringLiteral("Pump"));
    QCOMPARE(web::relayJson(board, 6, english())[u"name"].toString(), QStringLiteral("Relay 6"));
}

// Tests the reading of a body by itself, without a path or a fleet. The content type chooses
// between plain text and JSON, and a body that does not fit its type is refused, not tried the
// other way.
void TstWebPlan::bodyIsReadAsOnOrOff_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("wanted"); // 1 on, 0 off, -1 refused
    QTest::newRow("ON") << QByteArray("text/plain") << QByteArray("ON") << 1;
    QTest::newRow("on with a line end") << QByteArray("text/plain") << QByteArray("on\n") << 1;
    // No content type at all is read as plain text.
    QTest::newRow("Off without a type") << QByteArray() << QByteArray("Off") << 0;
    QTest::newRow("text with charset")
        << QByteArray("Text/Plain; charset=utf-8") << QByteArray("OFF") << 0;
    // Only words count; a digit is refused even though 1 often means on elsewhere.
    QTest::newRow("1 is not ON here") << QByteArray("text/plain") << QByteArray("1") << -1;
    QTest::newRow("JSON off") << QByteArray("application/json") << QByteArray(R"({"state":"off"})")
                              << 0;
    QTest::newRow("JSON text as plain")
        << QByteArray("text/plain") << QByteArray(R"({"state":"ON"})") << -1;
    QTest::newRow("plain text as JSON") << QByteArray("application/json") << QByteArray("ON") << -1;
    QTest::newRow("JSON array") << QByteArray("application/json") << QByteArray(R"(["ON"])") << -1;
    // curl -d labels its data as a form unless told otherwise. The bare word is accepted under
    // that type, but the next row shows that real form syntax, state=ON, is not.
    QTest::newRow("ON as curl -d sends it")
        << QByteArray("application/x-www-form-urlencoded") << QByteArray("ON") << 1;
    QTest::newRow("a form field") << QByteArray("application/x-www-form-urlencoded")
                                  << QByteArray("state=ON") << -1;
}

void TstWebPlan::bodyIsReadAsOnOrOff()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);
    QFETCH(int, wanted);
    const auto wish = web::wantedSwitch(type, body);
    // Folds the optional into the table's number: no wish gives -1, a wish for On gives 1 and
    // another state gives 0.
    QCOMPARE(wish ? int(wish->state == web::SwitchWish::State::On) : -1, wanted);
    if (wish)
        QCOMPARE(wish->forSeconds, std::nullopt);
}

// The origin must agree in scheme, host and port; only the case of letters is ignored. The present
// column is needed because the first and the last row hold the same QByteArray(): a header that is
// absent is allowed, one that is there but empty is not.
void TstWebPlan::originRule_data()
{
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("no Origin, as curl") << QByteArray() << false << true;
    QTest::newRow("own origin") << QByteArray("http://relays.lan:8080") << true << true;
    QTest::newRow("own origin in capitals") << QByteArray("HTTP://Relays.lan:8080") << true << true;
    QTest::newRow("another port") << QByteArray("http://relays.lan:8081") << true << false;
    QTest::newRow("https for http") << QByteArray("https://relays.lan:8080") << true << false;
    QTest::newRow("another site") << QByteArray("http://evil.example") << true << false;
    QTest::newRow("null, a sandboxed page") << QByteArray("null") << true << false;
    QTest::newRow("empty Origin") << QByteArray() << true << false;
}

void TstWebPlan::originRule()
{
    QFETCH(QByteArray, origin);
    QFETCH(bool, present);
    QFETCH(bool, allowed);
    // Builds the optional from the two columns, so that an absent header and an empty one reach
    // the rule as different values.
    QCOMPARE(web::originAllowed(present ? std::optional(origin) : std::nullopt,
                                "http://relays.lan:8080"),
             allowed);
}

// A request to retire a board, without an Origin. The tests below change its path, method or
// Origin to get the refused variants.
Request deleteBoard(const QString& id)
{
    return Request{"DELETE", "/api/boards/" + id, {}, {}, std::nullopt, "http://relays.lan:8080"};
}

void TstWebPlan::offlineBoardIsRetired()
{
    const Plan plan = web::planRequest(deleteBoard(QStringLiteral("b2")), sampleFleet(), english());
    QVERIFY(std::holds_alternative<web::Retire>(plan));
    const web::Retire retire = std::get<web::Retire>(plan);
    QCOMPARE(retire.boardId, QStringLiteral("b2"));
    // Every retained topic relay-mqtt leaves for a board, and nothing of another.
    QStringList wanted{"relays/b2/availability", "relays/b2/bridge", "relays/b2/config"};
    // Two topics for each channel, the state and the Home Assistant discovery config. With the
    // three above, 3 + 16 * 2 = 35 topics are expected.
    for (int channel = 1; channel <= 16; ++channel)
        wanted << QStringLiteral("relays/b2/%1/state").arg(channel)
               << QStringLiteral("homeassistant/switch/b2_%1/config").arg(channel);
    // Checked before the sorting below: availability must come last in the plan. The order of the
    // other topics is left open.
    QCOMPARE(retire.topics.last(), QStringLiteral("relays/b2/availability"));
    QStringList topics = retire.topics;
    topics.sort();
    wanted.sort();
    QCOMPARE(topics, wanted);
}

void TstWebPlan::retireIsRefusedWithStatus_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("brokerDown");
    // Retiring needs the opposite of switching: b1 is refused because it is online, while b2 is
    // the board that can be retired.
    QTest::newRow("an online board")
        << deleteBoard("b1") << 409 << "only a board that is offline" << false;
    QTest::newRow("an unknown board") << deleteBoard("b9") << 404 << "no board \"b9\"" << false;
    Request foreign = deleteBoard("b2");
    foreign.origin = "http://evil.example";
    QTest::newRow("another site's page") << foreign << 403 << "another site" << false;
    // The method is right for a board but not for what lies below or above it; each message names
    // the method that path does take.
    Request relays = deleteBoard("b2");
    relays.path += "/relays";
    QTest::newRow("a board's relays") << relays << 405 << "use PUT" << false;
    Request all = deleteBoard("b2");
    all.path = "/api/boards";
    QTest::newRow("every board") << all << 405 << "use GET" << false;
    Request post = deleteBoard("b2");
    post.method = "POST";
    QTest::newRow("POST a board") << post << 405 << "DELETE to retire" << false;
    // b2 could be retired with the link up. The message ends in "nothing retired", where the one
    // for a switch request ends in "nothing sent".
    QTest::newRow("an offline board while the broker cannot be reached")
        << deleteBoard("b2") << 503
        << "not connected to the broker mqtt://broker.lan:1883, nothing retired" << true;
}

void TstWebPlan::retireIsRefusedWithStatus()
{
    // QFETCH reads from the row of the test function now running, so the shared body sees this
    // table. It works only as long as the column names and types are the same in both tables.
    badRequestIsRefusedWithStatus();
}

void TstWebPlan::boardNotYetKnownOfflineIsNotRetired()
{
    // The link came back and b2's availability has not come again yet: its
    // bridge may be running.
    Fleet fleet = sampleFleet();
    // Losing the link makes the availability of the boards unknown, and connecting again does not
    // restore what was known before. Both calls are needed: with the link still down the answer
    // would be 503.
    fleet.brokerDown(kNow.addSecs(2));
    fleet.brokerConnected();
    const Plan plan = web::planRequest(deleteBoard(QStringLiteral("b2")), fleet, english());
    QVERIFY(std::holds_alternative<web::Refusal>(plan));
    QCOMPARE(std::get<web::Refusal>(plan).status, 409);
    // The message differs from the one for an online board: here the board is not refused for
    // being online but because its state is not known.
    QVERIFY2(std::get<web::Refusal>(plan).message.contains("not known to be offline"),
             qPrintable(std::get<web::Refusal>(plan).message));

    // Once the board is told offline again, the same request is accepted, so the refusal lasts
    // only until the availability arrives.
    fleet.apply(QStringLiteral("relays/b2/availability"), "offline", kNow);
    QVERIFY(std::holds_alternative<web::Retire>(
        web::planRequest(deleteBoard(QStringLiteral("b2")), fleet, english())));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstWebPlan)
#include "tst_web_plan.moc"
