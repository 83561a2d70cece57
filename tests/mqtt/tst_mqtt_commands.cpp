// SPDX-License-Identifier: MIT
// A message on a board's command topics as a command for the board's rules,
// and relay-mqtt's command line with a board file.
#include "config/boards_file.h"
#include "mqtt/options.h"
#include "mqtt/plan.h"
#include "mqtt/start.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// Checks two steps: an MQTT topic and payload become a rules::Command, and a command line joined
// with a board file's text becomes one mqtt::Options per board. commandText flattens what
// commandForMessage returns into one string, so a table row can expect a command, a refusal or a
// foreign topic in the same column. The board-file tests call lineOptions, then
// config::boardsFromText, then mqtt::boardOptions, and look at the options or the UsageError that
// comes out. The tests share nothing but constants, so their order does not matter.
const mqtt::Topics kTopics{QStringLiteral("relays"), QStringLiteral("b1"),
                           QStringLiteral("homeassistant")};

// The command as text ("ON 5", "PULSE 3 1500", "ALL OFF", "RAW AA AA 05 AA
// AF", "TOGGLE 2"), "refused: ..." or "not ours".
QString commandText(const QString& topic, const QByteArray& payload)
{
    const auto plan = mqtt::commandForMessage(kTopics, topic, payload, true);
    // An empty optional means the topic is not a command topic of this board. It must be ruled out
    // before the dereferences below.
    if (!plan)
        return QStringLiteral("not ours");
    if (const auto* refused = std::get_if<mqtt::Refusal>(&*plan))
        return QStringLiteral("refused: ") + refused->message;
    // With the refusal ruled out, std::get throws std::bad_variant_access should the variant hold
    // anything but a command, which fails the row.
    const auto& command = std::get<rules::Command>(*plan);
    switch (command.action) {
    case rules::Action::On:
        return QStringLiteral("ON %1").arg(command.channel);
    case rules::Action::Off:
        return QStringLiteral("OFF %1").arg(command.channel);
    case rules::Action::Toggle:
        return QStringLiteral("TOGGLE %1").arg(command.channel);
    case rules::Action::Pulse:
        // The length is printed as a bare count of milliseconds, so a payload of "2" seconds shows
        // as "PULSE 3 2000".
        return QStringLiteral("PULSE %1 %2").arg(command.channel).arg(command.length.count());
    case rules::Action::AllOn:
        return QStringLiteral("ALL ON");
    case rules::Action::AllOff:
        return QStringLiteral("ALL OFF");
    case rules::Action::Raw:
        // The 5 is the number of bytes copied from the start of raw. toHex writes lower-case
        // digits with a space between bytes, so toUpper is needed to match the tables.
        return QStringLiteral("RAW ") +
               QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(command.raw.data()), 5)
                                       .toHex(' ')
                                       .toUpper());
    }
    // Reached only by an action the switch does not list. The empty text matches no row, so such
    // an action shows up as a failed comparison.
    return {};
}

// Builds the argument list by splitting at spaces and putting the program name first, as argv
// would have it. Quotes have no meaning here, so a value with a space in it cannot be passed.
cli::Parsed<mqtt::Options> lineOptions(const QString& arguments, const QString& password = {})
{
    QStringList words = arguments.split(u' ', Qt::SkipEmptyParts);
    words.prepend(QStringLiteral("relay-mqtt"));
    // The first environment field is the device to use when the line has no --port. Its odd path
    // makes it visible if it ends up in a board's options instead of the device the file names.
    return mqtt::optionsFromArguments(words, {QStringLiteral("/dev/nonexistent"), password});
}

// The two boards are meant to be read side by side: the first sets names, pulses, interlocks and
// power-on but no gap, the second sets a gap and raw frames but no power-on. What one board leaves
// out shows the default, and shows that nothing leaks over from its neighbour.
const char kBoardFile[] = "[broker]\n"
                          "url = \"mqtts://broker.lan:8884\"\n"
                          "topic-prefix = \"site/relays\"\n"
                          "username = \"relays\"\n"
                          "password-file = \"/etc/relay-mqtt/password\"\n"
                          "\n"
                          "[[board]]\n"
                          "id = \"greenhouse\"\n"
                          "port = \"/dev/ttyUSB0\"\n"
                          "names = { 5 = \"Pump up\" }\n"
                          "pulse = { 3 = \"2s\" }\n"
                          "interlock = [[5, 6]]\n"
                          "dead-time = \"0.5s\"\n"
                          "power-on = { default = \"off\", 9 = \"restore\" }\n"
                          "\n"
                          "[[board]]\n"
                          "id = \"cellar\"\n"
                          "port = \"/dev/ttyUSB1\"\n"
                          "gap = \"50ms\"\n"
                          "allow-raw = true\n"
                          "\n";

} // namespace

// Qt Test finds the private slots through the meta-object and runs a slot once for each row of the
// slot with the same name plus _data. Renaming one of such a pair without the other leaves the
// test without its rows.
class TstMqttCommands : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void messageIsACommand_data();
    void messageIsACommand();
    void boardFileGivesEveryBoardItsOptions();
    void lineWinsOverTheFilesBroker();
    void boardFileLineIsRefused_data();
    void boardFileLineIsRefused();
    void brokerSettingThatCannotWorkNamesItsPlace_data();
    void brokerSettingThatCannotWorkNamesItsPlace();
};

void TstMqttCommands::messageIsACommand_data()
{
    // The order of the columns is the order of the << values in each row, and QFETCH below asks
    // for them by these names and types. A plain string literal goes in as a QString, which is why
    // the payloads are wrapped in QByteArray.
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("command");

    QTest::newRow("ON") << "relays/b1/5/set" << QByteArray("ON") << "ON 5";
    QTest::newRow("off") << "relays/b1/16/set" << QByteArray("off") << "OFF 16";
    QTest::newRow("TOGGLE") << "relays/b1/2/set" << QByteArray("TOGGLE") << "TOGGLE 2";
    QTest::newRow("toggle in lower case")
        << "relays/b1/2/set" << QByteArray("toggle") << "TOGGLE 2";
    // One channel can be toggled, all of them together cannot: the same payload that gives "TOGGLE
    // 2" above is refused on the all topic.
    QTest::newRow("TOGGLE of all is refused")
        << "relays/b1/all/set" << QByteArray("TOGGLE")
        << "refused: relays/b1/all/set: payload \"TOGGLE\" is not ON or OFF, nothing sent";
    QTest::newRow("all ON") << "relays/b1/all/set" << QByteArray("ON") << "ALL ON";
    QTest::newRow("all OFF") << "relays/b1/all/set" << QByteArray("OFF") << "ALL OFF";
    QTest::newRow("raw") << "relays/b1/raw/set" << QByteArray("AA AA 05 AA AF")
                         << "RAW AA AA 05 AA AF";
    // Pulse payloads are seconds and the command holds milliseconds: "2" becomes 2000, and "0.25"
    // in the next row becomes 250.
    QTest::newRow("pulse in seconds")
        << "relays/b1/3/pulse/set" << QByteArray("2") << "PULSE 3 2000";
    QTest::newRow("pulse of a fraction")
        << "relays/b1/12/pulse/set" << QByteArray("0.25") << "PULSE 12 250";
    QTest::newRow("pulse under 0.1 s")
        << "relays/b1/3/pulse/set" << QByteArray("0.05")
        << "refused: relays/b1/3/pulse/set: payload \"0.05\" is not seconds from 0.1 to 86400, "
           "nothing sent";
    // The upper limit is one day, 24 * 60 * 60 = 86400 seconds, so this is the first whole second
    // beyond it.
    QTest::newRow("pulse over a day")
        << "relays/b1/3/pulse/set" << QByteArray("86401")
        << "refused: relays/b1/3/pulse/set: payload \"86401\" is not seconds from 0.1 to 86400, "
           "nothing sent";
    QTest::newRow("pulse of ON")
        << "relays/b1/3/pulse/set" << QByteArray("ON")
        << "refused: relays/b1/3/pulse/set: payload \"ON\" is not seconds from 0.1 to 86400, "
           "nothing sent";
    // The refusal offers only 1 to 16, since a pulse needs a single numbered channel.
    QTest::newRow("pulse of channel 17")
        << "relays/b1/17/pulse/set" << QByteArray("2")
        << "refused: relays/b1/17/pulse/set: channel \"17\" is not 1 to 16, nothing sent";
    // A topic of another board is passed over without a refusal, even though its payload would be
    // a good one.
    QTest::newRow("another board's pulse")
        << "relays/b2/3/pulse/set" << QByteArray("2") << "not ours";
    QTest::newRow("a state is no command") << "relays/b1/3/state" << QByteArray("ON") << "not ours";
}

void TstMqttCommands::messageIsACommand()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, command);
    QCOMPARE(commandText(topic, payload), command);
}

void TstMqttCommands::boardFileGivesEveryBoardItsOptions()
{
    const auto line = lineOptions(QStringLiteral("--config boards.toml"));
    QVERIFY(std::holds_alternative<mqtt::Options>(line));
    QCOMPARE(std::get<mqtt::Options>(line).configFile, QStringLiteral("boards.toml"));
    const auto file = config::boardsFromText(QStringLiteral("boards.toml"), kBoardFile);
    // std::get throws if the text did not parse, so a mistake in kBoardFile ends the test here and
    // not in a misleading comparison further down.
    const auto boards =
        mqtt::boardOptions(std::get<mqtt::Options>(line), std::get<config::BoardsFile>(file));
    // Prints the reason boardOptions gives; without this the std::get below would fail with an
    // exception that says nothing about the setting at fault.
    if (const auto* error = std::get_if<cli::UsageError>(&boards))
        QFAIL(qPrintable(error->message));
    const auto& served = std::get<std::vector<mqtt::Options>>(boards);
    // QCOMPARE wants the same type on both sides, hence std::size_t(2). It leaves the function on
    // a mismatch, so served[0] and served[1] are reached only when both exist.
    QCOMPARE(served.size(), std::size_t(2));
    for (const mqtt::Options& board : served) {
        QCOMPARE(board.broker.text(), QStringLiteral("mqtts://broker.lan:8884"));
        QCOMPARE(board.topicPrefix, QStringLiteral("site/relays"));
        QCOMPARE(board.username, QStringLiteral("relays"));
        QCOMPARE(board.passwordFile, QStringLiteral("/etc/relay-mqtt/password"));
        // One unplugged board must not keep the others from being served.
        QVERIFY(board.waitForPort);
    }
    QCOMPARE(served[0].boardId, QStringLiteral("greenhouse"));
    QCOMPARE(served[0].device, QStringLiteral("/dev/ttyUSB0"));
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    QCOMPARE(served[0].names, (mqtt::ChannelNames{{5, "Pump up"}}));
    QCOMPARE(served[0].rules.pulses.at(3), 2000ms);
    QCOMPARE(served[0].rules.interlocks, (std::vector<std::vector<int>>{{5, 6}}));
    // powerOn is indexed from 0 while pulses is keyed by channel number: channel 9, "restore" in
    // the file, is powerOn[8], and channel 1, which falls to "off" by the file's default, is
    // powerOn[0].
    QCOMPARE(served[0].rules.powerOn[8], rules::PowerOn::Restore);
    QCOMPARE(served[0].rules.powerOn[0], rules::PowerOn::Off);
    // The greenhouse board gives no gap, so it gets 200 ms; the cellar board's 50 ms stays its
    // own.
    QCOMPARE(served[0].gap, 200ms);
    QVERIFY(!served[0].allowRaw);
    QCOMPARE(served[1].boardId, QStringLiteral("cellar"));
    QCOMPARE(served[1].gap, 50ms);
    QVERIFY(served[1].allowRaw);
    // Without a power-on table the state after power-on counts as unknown, not as off.
    QCOMPARE(served[1].rules.powerOn[0], rules::PowerOn::Unknown);
}

void TstMqttCommands::lineWinsOverTheFilesBroker()
{
    const auto line = lineOptions(
        QStringLiteral("--config boards.toml --broker mqtt://other:1883 --username me"));
    QVERIFY(std::holds_alternative<mqtt::Options>(line));
    const auto file = config::boardsFromText(QStringLiteral("boards.toml"), kBoardFile);
    const auto boards =
        mqtt::boardOptions(std::get<mqtt::Options>(line), std::get<config::BoardsFile>(file));
    const auto& served = std::get<std::vector<mqtt::Options>>(boards);
    QCOMPARE(served[0].broker.text(), QStringLiteral("mqtt://other:1883"));
    QCOMPARE(served[0].username, QStringLiteral("me"));
    // The line replaces the file's broker section setting by setting: broker and username were
    // given on the line, the topic prefix was not, so the file's prefix stays.
    QCOMPARE(served[0].topicPrefix, QStringLiteral("site/relays"));
}

void TstMqttCommands::boardFileLineIsRefused_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("a board's port beside the file")
        << "--config boards.toml --port /dev/ttyUSB0"
        << "--config and --port cannot be used together";
    QTest::newRow("a board id beside the file")
        << "--config boards.toml --board-id b1"
        << "--config and --board-id cannot be used together";
    QTest::newRow("names beside the file") << "--config boards.toml --name 5=Pump"
                                           << "--config and --name cannot be used together";
    QTest::newRow("restore beside the file") << "--config boards.toml --restore"
                                             << "--config and --restore cannot be used together";
    // The = form is needed for an empty value, because lineOptions drops empty words and "--config
    // " would arrive with no value.
    QTest::newRow("an empty file name") << "--config="
                                        << "--config needs a board file";
}

void TstMqttCommands::boardFileLineIsRefused()
{
    QFETCH(QString, arguments);
    QFETCH(QString, message);
    const auto line = lineOptions(arguments);
    const auto* error = std::get_if<cli::UsageError>(&line);
    QVERIFY2(error, "the line was accepted");
    // Only the start of the message is compared, so text that follows the reason may change
    // without breaking the rows.
    QVERIFY2(error->message.startsWith(message), qPrintable(error->message));
}

void TstMqttCommands::brokerSettingThatCannotWorkNamesItsPlace_data()
{
    QTest::addColumn<QByteArray>("broker");
    QTest::addColumn<QString>("message");

    QTest::newRow("a broker that is no URL")
        << QByteArray("url = \"broker.lan\"\n") << "boards.toml:2:7: ";
    QTest::newRow("a topic prefix with a wildcard")
        << QByteArray("topic-prefix = \"relays/#\"\n") << "boards.toml:2:16: topic-prefix ";
    QTest::newRow("a CA file for a plain broker")
        << QByteArray("url = \"mqtt://x\"\nca-file = \"/ca.pem\"\n")
        << "boards.toml:3:11: ca-file applies only to an mqtts:// broker";
    // The fault is a username that is absent, so there is no value to point at and the message
    // carries the file name alone.
    QTest::newRow("a password file without a user")
        << QByteArray("password-file = \"/pw\"\n") << "boards.toml: a password needs a username";
}

void TstMqttCommands::brokerSettingThatCannotWorkNamesItsPlace()
{
    QFETCH(QByteArray, broker);
    QFETCH(QString, message);
    const auto line = lineOptions(QStringLiteral("--config boards.toml"));
    // The row's text goes between the section header and the first board, so each row must end in
    // a newline. The board has just an id and a port, which leaves the broker setting as the thing
    // to be refused.
    const auto file = config::boardsFromText(
        QStringLiteral("boards.toml"),
        "[broker]\n" + broker + "[[board]]\nid = \"b1\"\nport = \"/dev/ttyUSB0\"\n");
    // The text itself has to parse: these refusals come from boardOptions, which still knows where
    // each value stood in the file.
    QVERIFY(std::holds_alternative<config::BoardsFile>(file));
    const auto boards =
        mqtt::boardOptions(std::get<mqtt::Options>(line), std::get<config::BoardsFile>(file));
    const auto* error = std::get_if<cli::UsageError>(&boards);
    QVERIFY2(error, "the file was taken");
    QVERIFY2(error->message.startsWith(message), qPrintable(error->message));
}

// The class is declared in this source file, so its moc output has to be included at the end for
// the slots to be found and the program to link.
QTEST_GUILESS_MAIN(TstMqttCommands)
#include "tst_mqtt_commands.moc"
