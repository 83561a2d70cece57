// SPDX-License-Identifier: MIT
#include "web/board_json.h"
#include "web/fleet.h"
#include "web/texts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using web::Change;
using Kind = web::Change::Kind;

// Feeds MQTT-style topics and payloads into a web::Fleet and checks two results: the list of
// changes each call returns, and the JSON the page is told for those changes. Each test builds its
// own fleet, so no state passes from one to the next, and time is passed in as an argument so that
// expected times can be written out exactly. The last test leaves the fleet aside and checks how
// an Accept-Language header is parsed and matched to page texts. The declaration here lets a
// vector of changes travel as a column of a test table.
Q_DECLARE_METATYPE(std::vector<web::Change>)

namespace {

// Fixed and in UTC, because the expected JSON spells out times counted from it, such as
// 01:02:04.500Z for 1500 ms later.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-12-17T01:02:03Z"), Qt::ISODate);

// b1 known, online, channel 3 on.
web::Fleet knownFleet()
{
    web::Fleet fleet(QStringLiteral("site/relays"));
    fleet.apply(QStringLiteral("site/relays/b1/availability"), "online", kNow);
    fleet.apply(QStringLiteral("site/relays/b1/3/state"), "ON", kNow);
    return fleet;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it fills the table, and the slot without the suffix then runs once for
// each row.
class TstWebFleet : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void messageChangesTheFleet_data();
    void messageChangesTheFleet();
    void firstMessageOfABoardAddsIt();
    void receivedEntriesAreBounded();
    void forgottenBoardStaysGoneWhenClearedAndComesBackWhenItReports();
    void changesAreToldAsJson();
    void brokerDownAndBackIsTold();
    void rulesAndRunningPulsesAreShown();
    void offlineBoardSaysSinceWhen_data();
    void offlineBoardSaysSinceWhen();
    void languagesFollowAcceptLanguage_data();
    void languagesFollowAcceptLanguage();
};

// Each row is one message sent to the fleet of knownFleet(), where b1 is online and channel 3 is
// on. An empty list means the message must be ignored or brings nothing new.
void TstWebFleet::messageChangesTheFleet_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<std::vector<Change>>("changes");
    const QString b1 = QStringLiteral("b1");
    QTest::newRow("a state that differs") << "site/relays/b1/3/state" << QByteArray("OFF")
                                          << std::vector<Change>{{Kind::State, b1, 3}};
    QTest::newRow("the same state again")
        << "site/relays/b1/3/state" << QByteArray("ON") << std::vector<Change>{};
    // 16 is the highest channel accepted. With the next row, 17, it pins the upper edge of the
    // range.
    QTest::newRow("channel 16") << "site/relays/b1/16/state" << QByteArray("ON")
                                << std::vector<Change>{{Kind::State, b1, 16}};
    QTest::newRow("channel 17 is no channel")
        << "site/relays/b1/17/state" << QByteArray("ON") << std::vector<Change>{};
    QTest::newRow("a set command is no state")
        << "site/relays/b1/3/set" << QByteArray("OFF") << std::vector<Change>{};
    QTest::newRow("a state that is not ON or OFF")
        << "site/relays/b1/3/state" << QByteArray("maybe") << std::vector<Change>{};
    QTest::newRow("offline") << "site/relays/b1/availability" << QByteArray("offline")
                             << std::vector<Change>{{Kind::Online, b1}};
    QTest::newRow("names") << "site/relays/b1/config" << QByteArray(R"({"names":{"1":"Fan"}})")
                           << std::vector<Change>{{Kind::Names, b1}};
    QTest::newRow("received") << "site/relays/b1/received" << QByteArray("AA AA 05 AA AF")
                              << std::vector<Change>{{Kind::Received, b1}};
    QTest::newRow("another prefix")
        << "relays/b1/3/state" << QByteArray("OFF") << std::vector<Change>{};
    QTest::newRow("a board id with a dot")
        << "site/relays/b.1/availability" << QByteArray("online") << std::vector<Change>{};
    // The topic starts with the board's id and ends in config, but has levels in between, so it
    // must not be taken for the board's own config topic.
    QTest::newRow("Home Assistant's topics")
        << "site/relays/b1/switch/x/config" << QByteArray("{}") << std::vector<Change>{};
}

void TstWebFleet::messageChangesTheFleet()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(std::vector<Change>, changes);
    web::Fleet fleet = knownFleet();
    QCOMPARE(fleet.apply(topic, payload, kNow), changes);
    // Ignored topics must not leave a board behind either: an id such as b.1 would make the size
    // 2.
    QCOMPARE(fleet.boards().size(), std::size_t(1));
}

void TstWebFleet::firstMessageOfABoardAddsIt()
{
    web::Fleet fleet = knownFleet();
    const auto changes = fleet.apply(QStringLiteral("site/relays/a2/7/state"), "ON", kNow);
    // A new board is told by one NewBoard change alone. The state that came with it gives no State
    // change of its own, although it is stored.
    QCOMPARE(changes, (std::vector<Change>{{Kind::NewBoard, QStringLiteral("a2")}}));
    const web::Board* board = fleet.board(QStringLiteral("a2"));
    QVERIFY(board);
    // No availability has come for a2, yet it counts as offline and not as unknown. The empty
    // value is what a lost broker link leaves, as brokerDownAndBackIsTold checks.
    QCOMPARE(board->online, std::optional(false));
    // States are indexed from zero, so channel 7 is at index 6. Index 5, channel 6, was never
    // reported and stays empty, which differs from off.
    QCOMPARE(board->states[6], std::optional(true));
    QCOMPARE(board->states[5], std::nullopt);
    // Boards are kept in order of id, not of arrival: a2 came after b1 but stands first.
    QCOMPARE(fleet.boards().begin()->first, QStringLiteral("a2"));
}

void TstWebFleet::forgottenBoardStaysGoneWhenClearedAndComesBackWhenItReports()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    web::Fleet fleet(QStringLiteral("relays"));
    fleet.apply(QStringLiteral("relays/b2/availability"), "offline", now);
    QCOMPARE(fleet.forget(QStringLiteral("b2")),
             (std::vector<web::Change>{{web::Change::Kind::Gone, QStringLiteral("b2")}}));
    // Forgetting a board that is no longer there changes nothing and must not tell Gone twice.
    QCOMPARE(fleet.forget(QStringLiteral("b2")), std::vector<web::Change>{});
    // The cleared retained messages come back empty: they bring no board.
    QVERIFY(fleet.apply(QStringLiteral("relays/b2/availability"), "", now).empty());
    QVERIFY(fleet.apply(QStringLiteral("relays/b2/5/state"), "", now).empty());
    QVERIFY(!fleet.board(QStringLiteral("b2")));
    // Its bridge started again: the board is back.
    QCOMPARE(fleet.apply(QStringLiteral("relays/b2/availability"), "online", now).front().kind,
             web::Change::Kind::NewBoard);
    // b7 was never in this fleet. A Gone change must become JSON from its id alone, since the
    // board has already been removed when the change is told.
    const QJsonObject gone = web::changeJson(fleet, {web::Change::Kind::Gone, QStringLiteral("b7")},
                                             web::PageTexts(QLocale(QLocale::English)));
    QCOMPARE(gone, (QJsonObject{{"type", "gone"}, {"id", "b7"}}));
}

void TstWebFleet::receivedEntriesAreBounded()
{
    web::Fleet fleet = knownFleet();
    // The payloads are 0 to 24. The oldest entries are dropped first, so 15 to 24 remain, with the
    // newest at the back.
    for (int i = 0; i < 25; ++i)
        fleet.apply(QStringLiteral("site/relays/b1/received"), QByteArray::number(i), kNow);
    const auto& received = fleet.board(QStringLiteral("b1"))->received;
    QCOMPARE(received.size(), web::kReceivedKept);
    QCOMPARE(received.front().text, QStringLiteral("15"));
    QCOMPARE(received.back().text, QStringLiteral("24"));
}

void TstWebFleet::changesAreToldAsJson()
{
    web::Fleet fleet = knownFleet();
    const web::PageTexts english(QLocale(QLocale::English));
    fleet.apply(QStringLiteral("site/relays/b1/3/state"), "OFF", kNow);
    // The change names only the kind, the board and the channel; the OFF is read from the fleet,
    // so the message has to be applied first. Without a configured name the channel gets one from
    // the page texts, here "Relay 3".
    QCOMPARE(web::changeJson(fleet, {Kind::State, QStringLiteral("b1"), 3}, english),
             (QJsonObject{
                 {"type", "state"},
                 {"id", "b1"},
                 {"relay", QJsonObject{{"channel", 3}, {"name", "Relay 3"}, {"state", "OFF"}}}}));
    QCOMPARE(web::changeJson(fleet, {Kind::Online, QStringLiteral("b1")}, english),
             (QJsonObject{{"type", "online"}, {"id", "b1"}, {"online", true}}));
    fleet.apply(QStringLiteral("site/relays/b1/received"), "AA AA 05 AA AF", kNow);
    QCOMPARE(web::changeJson(fleet, {Kind::Received, QStringLiteral("b1")}, english),
             (QJsonObject{{"type", "received"},
                          {"id", "b1"},
                          {"entry", QJsonObject{{"time", "2026-12-17T01:02:03.000Z"},
                                                {"text", "AA AA 05 AA AF"}}}}));
    // The whole board is sent with a NewBoard change, including all 16 relays, though only channel
    // 3 has reported a state.
    const QJsonObject added =
        web::changeJson(fleet, {Kind::NewBoard, QStringLiteral("b1")}, english);
    QCOMPARE(added[u"type"].toString(), QStringLiteral("board"));
    QCOMPARE(added[u"board"][u"relays"].toArray().size(), 16);
}

void TstWebFleet::brokerDownAndBackIsTold()
{
    web::Fleet fleet(QStringLiteral("site/relays"), QStringLiteral("mqtt://b:1883"));
    QCOMPARE(fleet.brokerConnected(), (std::vector<Change>{{Kind::Broker, {}}}));
    fleet.apply(QStringLiteral("site/relays/b1/availability"), "online", kNow);
    fleet.apply(QStringLiteral("site/relays/b2/availability"), "offline", kNow);
    // The link was up already, so a repeated call tells nothing.
    QCOMPARE(fleet.brokerConnected(), std::vector<Change>{});

    const QDateTime retry = kNow.addMSecs(1500);
    // With the link down the fleet can't know whether a board is online, so both boards become
    // unknown, the offline one too. The broker's change comes first, then the boards in order of
    // id.
    QCOMPARE(fleet.brokerDown(retry), (std::vector<Change>{{Kind::Broker, {}},
                                                           {Kind::Online, QStringLiteral("b1")},
                                                           {Kind::Online, QStringLiteral("b2")}}));
    QCOMPARE(fleet.board(QStringLiteral("b1"))->online, std::nullopt);
    const web::PageTexts english(QLocale(QLocale::English));
    // Unknown is sent as null, which the page can tell from false. The whole object is compared,
    // so an offlineSince key here would fail the test.
    QCOMPARE(web::changeJson(fleet, {Kind::Online, QStringLiteral("b1")}, english),
             (QJsonObject{{"type", "online"}, {"id", "b1"}, {"online", QJsonValue::Null}}));
    QCOMPARE(web::changeJson(fleet, {Kind::Broker, {}}, english),
             (QJsonObject{{"type", "broker"},
                          {"broker", QJsonObject{{"broker", "mqtt://b:1883"},
                                                 {"connected", false},
                                                 {"nextAttempt", "2026-12-17T01:02:04.500Z"}}}}));
    // A later attempt moves the time; nothing else is new.
    QCOMPARE(fleet.brokerDown(retry.addSecs(4)), (std::vector<Change>{{Kind::Broker, {}}}));

    // The link's return alone doesn't bring the boards back: only the Broker change is told, and
    // each board stays unknown until its availability arrives.
    QCOMPARE(fleet.brokerConnected(), (std::vector<Change>{{Kind::Broker, {}}}));
    // Availability comes again as the broker sends the retained messages.
    QCOMPARE(fleet.apply(QStringLiteral("site/relays/b1/availability"), "online", kNow),
             (std::vector<Change>{{Kind::Online, QStringLiteral("b1")}}));
}

void TstWebFleet::offlineBoardSaysSinceWhen_data()
{
    // Steps: "online"/"offline" at kNow plus the step's minute, "down" and
    // "up" for the broker's link.
    QTest::addColumn<QStringList>("steps");
    // "since" is the time the board is known to have been offline from. "before" is true when the
    // change itself was not seen, so the board may have gone offline earlier than that time.
    QTest::addColumn<QJsonValue>("since");
    QTest::addColumn<QJsonValue>("before");
    // Reading a missing key from a const QJsonObject gives Undefined, so this expects the key to
    // be absent. A default QJsonValue would be Null and would not match.
    const QJsonValue none(QJsonValue::Undefined);
    const auto at = [](int minute) {
        return QJsonValue(kNow.addSecs(60 * minute).toString(Qt::ISODateWithMs));
    };
    QTest::newRow("seen going") << QStringList{"online", "offline"} << at(1) << QJsonValue(false);
    QTest::newRow("offline when first heard")
        << QStringList{"offline"} << at(0) << QJsonValue(true);
    // Offline was seen at minute 1, the link was lost at 2 and came back at 3. The offline message
    // at minute 4 only repeats what was known, so the time stays at minute 1.
    QTest::newRow("still offline after the broker's return")
        << QStringList{"online", "offline", "down", "up", "offline"} << at(1) << QJsonValue(false);
    // Last known online at minute 0, then the link was away from 1 to 2. The offline message at
    // minute 3 can't say when the board went, hence "before" is true.
    QTest::newRow("gone while the broker was away")
        << QStringList{"online", "down", "up", "offline"} << at(3) << QJsonValue(true);
    QTest::newRow("back") << QStringList{"offline", "online"} << none << none;
    QTest::newRow("gone again") << QStringList{"offline", "online", "offline"} << at(2)
                                << QJsonValue(false);
}

void TstWebFleet::offlineBoardSaysSinceWhen()
{
    QFETCH(QStringList, steps);
    QFETCH(QJsonValue, since);
    QFETCH(QJsonValue, before);
    web::Fleet fleet(QStringLiteral("site/relays"));
    fleet.brokerConnected();
    // The index of a step is also its minute, so a row's at(n) names the time of its step n,
    // counted from zero.
    for (qsizetype minute = 0; minute < steps.size(); ++minute) {
        const QDateTime now = kNow.addSecs(60 * minute);
        if (steps[minute] == u"down")
            fleet.brokerDown(now);
        else if (steps[minute] == u"up")
            fleet.brokerConnected();
        else
            fleet.apply(QStringLiteral("site/relays/b1/availability"), steps[minute].toUtf8(), now);
    }
    const web::PageTexts english(QLocale(QLocale::English));
    // The board is dereferenced without a check, so each row needs at least one availability step
    // to create b1.
    const QJsonObject board =
        web::boardJson(QStringLiteral("b1"), *fleet.board(QStringLiteral("b1")), english);
    QCOMPARE(board[u"offlineSince"], since);
    QCOMPARE(board[u"offlineSinceBefore"], before);
    // The change tells the page the same.
    const QJsonObject change =
        web::changeJson(fleet, {Kind::Online, QStringLiteral("b1")}, english);
    QCOMPARE(change[u"offlineSince"], since);
}

void TstWebFleet::rulesAndRunningPulsesAreShown()
{
    web::Fleet fleet = knownFleet();
    const web::PageTexts english(QLocale(QLocale::English));
    // One config message carries names, pulse times, interlock groups and the dead time, and is
    // told as a single Names change.
    QCOMPARE(fleet.apply(QStringLiteral("site/relays/b1/config"),
                         R"({"names":{"5":"Up"},"pulse":{"3":2.5},"interlock":[[5,6]],)"
                         R"("dead-time":0.5})",
                         kNow),
             (std::vector<Change>{{Kind::Names, QStringLiteral("b1")}}));
    // Looks the board up anew at each call, so every check sees the state after the latest
    // message.
    const auto relay = [&](int channel) {
        return web::relayJson(*fleet.board(QStringLiteral("b1")), channel, english);
    };
    QCOMPARE(relay(3)[u"pulse"].toDouble(), 2.5);
    QVERIFY(!relay(4).contains(u"pulse"));
    const QJsonObject names = web::changeJson(fleet, {Kind::Names, QStringLiteral("b1")}, english);
    QCOMPARE(names[u"interlock"], QJsonValue(QJsonArray{QJsonArray{5, 6}}));

    // Channel 3 was on already: its pulse starts with its next ON.
    fleet.apply(QStringLiteral("site/relays/b1/3/state"), "OFF", kNow);
    QVERIFY(!relay(3).contains(u"pulseEnds"));
    fleet.apply(QStringLiteral("site/relays/b1/3/state"), "ON", kNow.addSecs(10));
    // ON came at 01:02:13, and the rule's 2.5 seconds are added to that.
    QCOMPARE(relay(3)[u"pulseEnds"].toString(), QStringLiteral("2026-12-17T01:02:15.500Z"));
    // This OFF comes at 01:02:15, half a second before the pulse would end, and must clear the end
    // time at once.
    fleet.apply(QStringLiteral("site/relays/b1/3/state"), "OFF", kNow.addSecs(12));
    QVERIFY(!relay(3).contains(u"pulseEnds"));

    // A pulse asked through relay-web, of a channel without a rule: once.
    fleet.expectPulse(QStringLiteral("b1"), 7, std::chrono::seconds(60));
    fleet.apply(QStringLiteral("site/relays/b1/7/state"), "ON", kNow);
    QCOMPARE(relay(7)[u"pulseEnds"].toString(), QStringLiteral("2026-12-17T01:03:03.000Z"));
    fleet.apply(QStringLiteral("site/relays/b1/7/state"), "OFF", kNow.addSecs(60));
    // The first ON used up the request, and channel 7 has no pulse rule, so this ON is a plain one
    // without an end.
    fleet.apply(QStringLiteral("site/relays/b1/7/state"), "ON", kNow.addSecs(70));
    QVERIFY(!relay(7).contains(u"pulseEnds"));
}

// "tags" is what the header asks for, best first, whether or not texts exist for it; "language" is
// the catalogue chosen from it. English is the fallback when nothing matches.
void TstWebFleet::languagesFollowAcceptLanguage_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QString>("language");
    QTest::newRow("none") << QByteArray() << QStringList{} << "en";
    QTest::newRow("Simplified Chinese first")
        << QByteArray("zh-CN,zh;q=0.9,en;q=0.8") << QStringList{"zh-CN", "zh", "en"} << "zh_CN";
    // A tag without a quality counts as 1, so en-GB goes before zh at 0.5 although it is written
    // later.
    QTest::newRow("English before Chinese by quality")
        << QByteArray("zh;q=0.5, en-GB") << QStringList{"en-GB", "zh"} << "en";
    // zh-TW stays in the parsed list; it is the choice of the catalogue that skips it and takes
    // zh-CN.
    QTest::newRow("Traditional Chinese is passed over")
        << QByteArray("zh-TW,zh-CN;q=0.8") << QStringList{"zh-TW", "zh-CN"} << "zh_CN";
    QTest::newRow("q=0 means not wanted")
        << QByteArray("zh-CN;q=0, fr") << QStringList{"fr"} << "en";
    // The wildcard is left out of the tags. French has no match here, and zh-Hans-CN leads to
    // zh_CN in spite of its script part.
    QTest::newRow("French then Chinese") << QByteArray("fr-FR, zh-Hans-CN;q=0.7, *;q=0.1")
                                         << QStringList{"fr-FR", "zh-Hans-CN"} << "zh_CN";
}

void TstWebFleet::languagesFollowAcceptLanguage()
{
    QFETCH(QByteArray, header);
    QFETCH(QStringList, tags);
    QFETCH(QString, language);
    QCOMPARE(web::acceptedLanguages(header), tags);
    web::PageCatalogues catalogues;
    QCOMPARE(catalogues.forHeader(header).language(), language);
    // Asked again, the same texts.
    QCOMPARE(&catalogues.forHeader(header), &catalogues.forHeader(header));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TstWebFleet)
#include "tst_web_fleet.moc"
