// SPDX-License-Identifier: MIT
#include "mqtt/options.h"
#include "mqtt_common/broker_option_rows.h"
#include "serial/port_names.h"

#include <QCoreApplication>
#include <QTest>

using mqtt::Options;
using mqtt::UsageError;

namespace {

// Checks how a relay-mqtt command line and two environment values become mqtt::Options, a one-line
// UsageError or the help and version text. The tests go through parsed, which splits a line at
// spaces, puts the program name first and hands the words to optionsFromArguments; a value with a
// space in it therefore cannot be written here. Further tests merge channel names from the line
// with those of a names file, and make a board id from a device path. The rows for broker options
// come from a shared header, so their columns have to agree with the ones used here.
QStringList commandLine(const QString& arguments)
{
    QStringList words = arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    words.prepend(QStringLiteral("relay-mqtt"));
    return words;
}

// The environment is passed in as a value, the device first and the password second. Left out,
// both are empty, and the result depends on the line alone.
cli::Parsed<Options> parsed(const QString& arguments, const mqtt::Environment& environment = {})
{
    return mqtt::optionsFromArguments(commandLine(arguments), environment);
}

} // namespace

// Slots ending in _data fill the table for the slot they are named after; the others run once.
class TstMqttOptions : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void defaultsNeedNoArguments();
    void portComesFromOptionThenVariable_data();
    void portComesFromOptionThenVariable();
    void brokerOptionsAreRead_data();
    void brokerOptionsAreRead();
    void badLineIsRefusedWithReason_data();
    void badLineIsRefusedWithReason();
    void switchesAreRead();
    void helpAndVersionNeedNothingElse();
    void longestNamesAreTaken();
    void namesFromLineWinOverFile();
    void boardIdFromDeviceName_data();
    void boardIdFromDeviceName();
};

void TstMqttOptions::defaultsNeedNoArguments()
{
    const auto result = parsed(QString());
    QVERIFY(std::holds_alternative<Options>(result));
    const Options& options = std::get<Options>(result);
    QCOMPARE(options.action, mqtt::Action::Run);
    QCOMPARE(options.device, serial::devicePathForPortNumber(1));
    QCOMPARE(options.broker.text(), QStringLiteral("mqtt://localhost:1883"));
    QCOMPARE(options.topicPrefix, QStringLiteral("relays"));
    QCOMPARE(options.discoveryPrefix, QStringLiteral("homeassistant"));
    QVERIFY(options.discovery);
    // The parser leaves the id empty and does not fill in one of its own. boardIdFromDeviceName
    // below covers how an id is made from the device.
    QVERIFY(options.boardId.isEmpty());
    QCOMPARE(options.gap.count(), 200);
    QVERIFY(!options.restore);
    QVERIFY(!options.allowRaw);
    QVERIFY(!options.wait);
}

void TstMqttOptions::portComesFromOptionThenVariable_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("device");
    QTest::newRow("--port wins over RELAY_PORT") << "--port /dev/ttyUSB1"
                                                 << "/dev/ttyUSB0"
                                                 << "/dev/ttyUSB1";
    // The variable is empty here, so the row shows that -p works by itself; the row above shows
    // which one wins when both are given.
    QTest::newRow("-p is --port") << "-p /dev/ttyACM0"
                                  << ""
                                  << "/dev/ttyACM0";
    QTest::newRow("RELAY_PORT without --port") << ""
                                               << "/dev/ttyUSB0"
                                               << "/dev/ttyUSB0";
}

void TstMqttOptions::portComesFromOptionThenVariable()
{
    QFETCH(QString, arguments);
    QFETCH(QString, variable);
    QFETCH(QString, device);
    const auto result = parsed(arguments, {variable, {}});
    QVERIFY(std::holds_alternative<Options>(result));
    QCOMPARE(std::get<Options>(result).device, device);
}

void TstMqttOptions::brokerOptionsAreRead_data()
{
    // This function declares no columns of its own, so the shared helper has to add them along
    // with the rows, and the matching check function fetches them.
    mqtt::addReadBrokerOptionTable();
}

void TstMqttOptions::brokerOptionsAreRead()
{
    // The shared check does not know how this program parses, so it is given a callback. The
    // password goes in through the second environment field, not as a word on the line.
    mqtt::checkReadBrokerOptionRow<Options>([](const QString& arguments, const QString& password) {
        return parsed(arguments, {{}, password});
    });
}

void TstMqttOptions::badLineIsRefusedWithReason_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("reason");
    // The characters #, + and / have a meaning in MQTT topics, and the id becomes one topic level,
    // as in "relays/b1/5/set".
    QTest::newRow("board id with #") << "--board-id b#1"
                                     << "bad --board-id 'b#1'";
    QTest::newRow("board id with +") << "--board-id + "
                                     << "bad --board-id '+'";
    QTest::newRow("board id with /") << "--board-id a/b"
                                     << "bad --board-id 'a/b'";
    QTest::newRow("board id with a dot") << "--board-id a.b"
                                         << "bad --board-id 'a.b'";
    // "--board-id=" is one word with an empty value. With a space in place of the = the value
    // would vanish in the split, and the line would fail for another reason.
    QTest::newRow("empty board id") << "--board-id="
                                    << "bad --board-id ''";
    QTest::newRow("discovery prefix +") << "--discovery-prefix +"
                                        << "bad --discovery-prefix";
    // One character over the limit of 64; longestNamesAreTaken shows that 64 itself is accepted.
    QTest::newRow("board id of 65 characters")
        << "--board-id " + QString(65, u'b') << "it is 65 characters long, at most 64 are taken";
    // 65536 is 2 to the 16th, a length that would turn into 0 if it were cut to 16 bits. The row
    // also gives the length check in badLineIsRefusedWithReason something to bite on.
    QTest::newRow("board id of 65536 characters")
        << "--board-id " + QString(65536, u'b') << "it is 65536 characters long";
    QTest::newRow("discovery prefix starting with $") << "--discovery-prefix $ha"
                                                      << "bad --discovery-prefix '$ha'";
    // "/ha" splits into an empty level and "ha", so a leading slash is refused although MQTT
    // itself allows it.
    QTest::newRow("discovery prefix with an empty level") << "--discovery-prefix /ha"
                                                          << "it has an empty level";
    QTest::newRow("discovery prefix without discovery")
        << "--no-discovery --discovery-prefix ha"
        << "--discovery-prefix and --no-discovery cannot be used together";
    // The dash does not make this an option: the word after --gap is taken as its value, and the
    // refusal quotes it.
    QTest::newRow("negative gap") << "--gap -1"
                                  << "bad --gap '-1'";
    QTest::newRow("gap too long") << "--gap 61"
                                  << "bad --gap '61': give seconds from 0 to 60";
    QTest::newRow("gap as a word") << "--gap inf"
                                   << "bad --gap 'inf'";
    QTest::newRow("empty port") << "--port="
                                << "--port needs a device";
    QTest::newRow("stray argument") << "on"
                                    << "unexpected argument 'on'";
    QTest::newRow("unknown option") << "--colour"
                                    << "unknown option 'colour'";
    QTest::newRow("name without =") << "--name Pump"
                                    << "bad --name \"Pump\" is not N=TEXT";
    QTest::newRow("name of channel 0") << "--name 0=Pump"
                                       << "the channel is 1 to 16";
    QTest::newRow("name of channel 17") << "--name 17=Pump"
                                        << "the channel is 1 to 16";
    QTest::newRow("empty name") << "--name 3="
                                << "the name is empty";
    QTest::newRow("empty names file") << "--names="
                                      << "--names needs a file";
    // Appends shared rows to the table begun above, which is why the columns must stay a QString
    // of arguments followed by a QString of the reason.
    mqtt::addRefusedBrokerOptionRows();
}

void TstMqttOptions::badLineIsRefusedWithReason()
{
    QFETCH(QString, arguments);
    QFETCH(QString, reason);
    const auto result = parsed(arguments);
    QVERIFY(std::holds_alternative<UsageError>(result));
    const QString message = std::get<UsageError>(result).message;
    // The reason may stand anywhere in the message, so some rows give its beginning and others,
    // such as the length ones, a part from further in.
    QVERIFY2(message.contains(reason), qPrintable(message));
    // A refusal has to stay on one line.
    QVERIFY(!message.contains(u'\n'));
    // A value of thousands of characters is not repeated in full.
    QVERIFY2(message.size() < 300, qPrintable(message.left(300)));
}

void TstMqttOptions::switchesAreRead()
{
    const auto result = parsed(QStringLiteral(
        "--board-id Kitchen_2-a --topic-prefix site/relays --no-discovery --restore --allow-raw "
        "--wait --gap 0.05 --broker mqtts://b.lan --ca-file /etc/ca.pem"));
    QVERIFY(std::holds_alternative<Options>(result));
    const Options& options = std::get<Options>(result);
    QCOMPARE(options.boardId, QStringLiteral("Kitchen_2-a"));
    QCOMPARE(options.topicPrefix, QStringLiteral("site/relays"));
    QVERIFY(!options.discovery);
    QVERIFY(options.restore);
    QVERIFY(options.allowRaw);
    QVERIFY(options.wait);
    // 0.05 seconds is stored as 50 milliseconds.
    QCOMPARE(options.gap.count(), 50);
    QCOMPARE(options.caFile, QStringLiteral("/etc/ca.pem"));
    // The line names no port, so the scheme decides: 8883 for mqtts here, 1883 for mqtt in
    // defaultsNeedNoArguments.
    QCOMPARE(options.broker.text(), QStringLiteral("mqtts://b.lan:8883"));
}

void TstMqttOptions::namesFromLineWinOverFile()
{
    // Channel 5 is given twice and the later --name wins, so it ends up as "Main". The names file
    // is only recorded at this point; its text is handed to channelNames separately below.
    const auto result = parsed(QStringLiteral("--name 5=Pump --name 7=Fan --name 5=Main --names "
                                              "/etc/relay-names"));
    QVERIFY(std::holds_alternative<Options>(result));
    const Options& options = std::get<Options>(result);
    QCOMPARE(options.namesFile, QStringLiteral("/etc/relay-names"));
    QCOMPARE(options.names, (mqtt::ChannelNames{{5, "Main"}, {7, "Fan"}}));

    // Channel 1 is only in the file and is added, 5 is only on the line and stays, and 7 is in
    // both, where the line's "Fan" beats the file's "Heater".
    const auto merged = mqtt::channelNames(options, QStringLiteral("1=Light\n7=Heater\n"));
    QVERIFY(std::holds_alternative<mqtt::ChannelNames>(merged));
    QCOMPARE(std::get<mqtt::ChannelNames>(merged),
             (mqtt::ChannelNames{{1, "Light"}, {5, "Main"}, {7, "Fan"}}));

    // One bad line spoils the whole file: the result is a message with the file name and the line
    // number, counted from 1, and not the names that could be read.
    const auto bad = mqtt::channelNames(options, QStringLiteral("1=Light\n99=Pump\n"));
    QVERIFY(std::holds_alternative<QString>(bad));
    QCOMPARE(std::get<QString>(bad),
             QStringLiteral("/etc/relay-names, line 2: \"99=Pump\": the channel is 1 to 16"));
}

void TstMqttOptions::helpAndVersionNeedNothingElse()
{
    // The expected version text holds this name and version, so they are set before the line is
    // parsed. They belong to the application object and stay set for the tests that follow.
    QCoreApplication::setApplicationName(QStringLiteral("relay-mqtt"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAY_VERSION));
    // The bad gap would be refused on its own; --help has to win before the value is looked at.
    const auto help = parsed(QStringLiteral("--help --gap nonsense"));
    QVERIFY(std::holds_alternative<cli::Information>(help));
    QVERIFY(std::get<cli::Information>(help).text.contains(QStringLiteral("--password-file")));
    // The space at the end matters: without it "--password-file" would match too. The help must
    // not offer an option that takes the password itself.
    QVERIFY(!std::get<cli::Information>(help).text.contains(QStringLiteral("--password ")));

    const auto version = parsed(QStringLiteral("--version"));
    QVERIFY(std::holds_alternative<cli::Information>(version));
    // The two literals are joined by the preprocessor's string concatenation, so RELAY_VERSION
    // must be defined as a quoted string.
    QCOMPARE(std::get<cli::Information>(version).text, QStringLiteral("relay-mqtt " RELAY_VERSION));
}

void TstMqttOptions::longestNamesAreTaken()
{
    const QString id(64, u'b');
    // 99 + 1 + 100 makes a prefix of 200 characters in two levels.
    const QString prefix = QString(99, u'p') + u'/' + QString(100, u'q');
    // %2 stands twice and both places get the same prefix, so one line tries the length for topics
    // and for discovery.
    const auto result = parsed(
        QStringLiteral("--board-id %1 --topic-prefix %2 --discovery-prefix %2").arg(id, prefix));
    QVERIFY(std::holds_alternative<Options>(result));
    QCOMPARE(std::get<Options>(result).boardId, id);
    QCOMPARE(std::get<Options>(result).topicPrefix, prefix);
    QCOMPARE(std::get<Options>(result).discoveryPrefix, prefix);
}

void TstMqttOptions::boardIdFromDeviceName_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("id");
    QTest::newRow("USB adapter") << "/dev/ttyUSB0"
                                 << "ttyUSB0";
    // Below /dev a slash turns into a dash, which keeps pts-4 apart from a device simply called 4.
    QTest::newRow("pseudo-terminal") << "/dev/pts/4"
                                     << "pts-4";
    // The by-id directory is dropped and the dot in "USB2.0" becomes an underscore, because a
    // board id may not contain a dot.
    QTest::newRow("by-id link") << "/dev/serial/by-id/usb-1a86_USB2.0-Ser_-if00-port0"
                                << "usb-1a86_USB2_0-Ser_-if00-port0";
    // Outside /dev only the last part of the path is used, and its space becomes an underscore.
    QTest::newRow("outside /dev") << "/tmp/board link"
                                  << "board_link";
    // 70 characters are cut to 64, the longest id that is accepted.
    QTest::newRow("a by-id name longer than a board id")
        << "/dev/serial/by-id/" + QString(70, u'x') << QString(64, u'x');
}

void TstMqttOptions::boardIdFromDeviceName()
{
    QFETCH(QString, device);
    QFETCH(QString, id);
    const QString made = mqtt::boardIdFromName(mqtt::deviceName(device));
    QCOMPARE(made, id);
    // Ties the two functions together: an id made from a device has to pass the same check as any
    // other id.
    QVERIFY(mqtt::isValidBoardId(made));
}

QTEST_GUILESS_MAIN(TstMqttOptions)
#include "tst_mqtt_options.moc"
