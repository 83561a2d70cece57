// SPDX-License-Identifier: MIT
#include "config/boards_file.h"
#include "config/duration.h"

#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Only a label for the tests that pass text directly: it is the prefix of the expected messages,
// and no such file is opened.
const QString kPath = QStringLiteral("boards.toml");

// The example of the documentation, as a user would start from it.
const char kExample[] = R"([broker]
url = "mqtts://broker.lan"
topic-prefix = "relays"
password-file = "/etc/relay-mqtt/password"

[[board]]
id = "greenhouse"
port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1X2Z-if00-port0"
names = { 1 = "Fan", 5 = "Pump up", 6 = "Pump down" }
pulse = { 3 = "2s" }
interlock = [[5, 6], [7, 8]]
dead-time = "0.5s"
power-on = "off"              # or a table: { default = "off", 9 = "restore" }
)";

// One board with the given lines under it.
QByteArray oneBoard(const QByteArray& lines)
{
    return "[[board]]\nid = \"b1\"\nport = \"/dev/ttyUSB0\"\n" + lines;
}

// Text that was read although it should not have been gives a fixed sentence, so a comparison with
// the expected message fails legibly instead of throwing.
QString refusal(const std::variant<config::BoardsFile, cli::UsageError>& read)
{
    if (const auto* error = std::get_if<cli::UsageError>(&read))
        return error->message;
    return QStringLiteral("read without refusal");
}

} // namespace

// Most checks hand text straight to the reader and look at either the settings or the one refusal
// it returns. Only fileOnDisk() goes through a real file.
class TstConfigBoardsFile : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void exampleReadsWhole();
    void powerOnPerChannelOverDefault();
    void durationsAsWritten_data();
    void durationsAsWritten();
    void fileThatCannotWorkNamesItsPlace_data();
    void fileThatCannotWorkNamesItsPlace();
    void fileOnDisk();
};

void TstConfigBoardsFile::exampleReadsWhole()
{
    const auto read = config::boardsFromText(kPath, kExample);
    QVERIFY2(std::holds_alternative<config::BoardsFile>(read), qPrintable(refusal(read)));
    const auto& file = std::get<config::BoardsFile>(read);
    // Places are line and column, both counted from 1. The value starts at its opening quote,
    // after the six characters of "url = ".
    QCOMPARE(file.broker.url, (config::PlacedText{"mqtts://broker.lan", {2, 7}}));
    QCOMPARE(file.broker.topicPrefix->text, QStringLiteral("relays"));
    QCOMPARE(file.broker.passwordFile->text, QStringLiteral("/etc/relay-mqtt/password"));
    // Settings left out stay unset, so the code that uses them can tell a missing value from one
    // that was written.
    QVERIFY(!file.broker.username);
    QVERIFY(!file.broker.wait);
    QCOMPARE(file.boards.size(), std::size_t(1));
    const config::BoardSettings& board = file.boards.front();
    QCOMPARE(board.id, QStringLiteral("greenhouse"));
    QCOMPARE(board.port,
             QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1X2Z-if00-port0"));
    QCOMPARE(board.names, (std::map<int, QString>{{1, "Fan"}, {5, "Pump up"}, {6, "Pump down"}}));
    QCOMPARE(board.rules.pulses, (std::map<int, rules::milliseconds>{{3, 2s}}));
    QCOMPARE(board.rules.interlocks, (std::vector<std::vector<int>>{{5, 6}, {7, 8}}));
    QCOMPARE(board.rules.deadTime, 500ms);
    // A single text for power-on applies to every channel.
    for (const rules::PowerOn powerOn : board.rules.powerOn)
        QCOMPARE(powerOn, rules::PowerOn::Off);
    QCOMPARE(board.place, (config::Place{6, 1}));
    QVERIFY(!board.gap);
    QVERIFY(!board.allowRaw);
    // The result points into the file's own list rather than to a copy, so it must not outlive the
    // file. An id that is not there gives null.
    QCOMPARE(config::findBoard(file, QStringLiteral("greenhouse")), &board);
    QCOMPARE(config::findBoard(file, QStringLiteral("cellar")), nullptr);
}

void TstConfigBoardsFile::powerOnPerChannelOverDefault()
{
    const auto read = config::boardsFromText(
        kPath, oneBoard("power-on = { default = \"off\", 9 = \"restore\", 2 = \"on\" }\n"
                        "gap = \"50ms\"\nallow-raw = true\ninterlock = [[8, 7, 1]]\n"
                        "[[board]]\nid = \"b2\"\nport = \"/dev/ttyUSB1\"\n"));
    QVERIFY2(std::holds_alternative<config::BoardsFile>(read), qPrintable(refusal(read)));
    const auto& boards = std::get<config::BoardsFile>(read).boards;
    QCOMPARE(boards.size(), std::size_t(2));
    const auto& powerOn = boards[0].rules.powerOn;
    // The array counts from 0 and channels from 1: channel 2 is at index 1 and channel 9 at index
    // 8. Channels 1 and 16, not named in the table, take the default.
    QCOMPARE(powerOn[0], rules::PowerOn::Off);
    QCOMPARE(powerOn[1], rules::PowerOn::On);
    QCOMPARE(powerOn[8], rules::PowerOn::Restore);
    QCOMPARE(powerOn[15], rules::PowerOn::Off);
    QCOMPARE(boards[0].gap, std::optional(50ms));
    QVERIFY(boards[0].allowRaw);
    // Groups are kept lowest first: all ON switches on the lowest.
    QCOMPARE(boards[0].rules.interlocks, (std::vector<std::vector<int>>{{1, 7, 8}}));
    // Without power-on nothing is sent at start.
    QCOMPARE(boards[1].rules.powerOn[0], rules::PowerOn::Unknown);
    QCOMPARE(boards[1].place, (config::Place{8, 1}));
}

void TstConfigBoardsFile::durationsAsWritten_data()
{
    QTest::addColumn<QString>("text");
    // The value -1 stands for a text that must be refused, as no accepted duration is negative.
    QTest::addColumn<int>("ms");

    QTest::newRow("seconds") << "2s" << 2000;
    QTest::newRow("a fraction of a second") << "0.5s" << 500;
    QTest::newRow("leading point") << ".25s" << 250;
    QTest::newRow("milliseconds") << "100ms" << 100;
    // 1.5 times 60 000 ms; the fraction is kept for larger units too.
    QTest::newRow("minutes") << "1.5min" << 90'000;
    QTest::newRow("hours") << "24h" << 86'400'000;
    QTest::newRow("blank before the unit") << "3 s" << 3000;
    // A bare number is refused rather than taken as seconds or milliseconds.
    QTest::newRow("no unit") << "2" << -1;
    QTest::newRow("unknown unit") << "2d" << -1;
    QTest::newRow("sign") << "-2s" << -1;
    // Only plain decimals are read, although 1e3 is a number in many other formats.
    QTest::newRow("exponent") << "1e3ms" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TstConfigBoardsFile::durationsAsWritten()
{
    QFETCH(QString, text);
    QFETCH(int, ms);
    const auto duration = config::durationValue(text);
    // The narrowing to int holds for these rows, whose largest value is 86 400 000.
    QCOMPARE(duration ? int(duration->count()) : -1, ms);
}

void TstConfigBoardsFile::fileThatCannotWorkNamesItsPlace_data()
{
    // Each row pairs a text with the complete message, place included, so adding a key or
    // rewording a message means changing the rows that quote it.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");

    // The header "[broker" fills columns 1 to 7, so the fault is the line end at column 8. The
    // message shows it as a backslash and an n, hence the doubled backslash.
    QTest::newRow("bad TOML")
        << QByteArray("[broker\nurl = 1\n")
        << "boards.toml:1:8: not TOML: error while parsing table header: expected ']', saw '\\n'";
    QTest::newRow("unknown key at the top")
        << QByteArray("colour = \"red\"\n")
        << "boards.toml:1:1: unknown key 'colour' in the file: expected broker or board";
    QTest::newRow("unknown key in the broker")
        << QByteArray("[broker]\nurl = \"mqtt://x\"\nhost = \"x\"\n")
        << "boards.toml:3:1: unknown key 'host' in [broker]: expected url, topic-prefix, "
           "username, password-file, ca-file, discovery-prefix, discovery or wait";
    // This key has a message of its own instead of the list for unknown keys, and the message does
    // not repeat the value written.
    QTest::newRow("a password in the file")
        << QByteArray("[broker]\npassword = \"secret\"\n")
        << "boards.toml:2:1: a password is never written here: name its file in password-file, "
           "or set RELAY_MQTT_PASSWORD";
    QTest::newRow("broker setting of the wrong kind")
        << QByteArray("[broker]\nwait = \"yes\"\n")
        << "boards.toml:2:8: wait must be true or false";
    QTest::newRow("unknown key in a board")
        << oneBoard("pulses = { 3 = \"2s\" }\n")
        << "boards.toml:4:1: unknown key 'pulses' in [[board]]: expected id, port, names, "
           "pulse, interlock, dead-time, power-on, gap or allow-raw";
    // Nothing in the text can be pointed at, so the place is the start of the file.
    QTest::newRow("no board") << QByteArray("[broker]\nurl = \"mqtt://x\"\n")
                              << "boards.toml:1:1: no board: describe each in a [[board]] table";
    // A missing key has no place of its own, so the message points at the table's header.
    QTest::newRow("board without id")
        << QByteArray("[[board]]\nport = \"/dev/ttyUSB0\"\n")
        << "boards.toml:1:1: a board needs its id, for example id = \"greenhouse\"";
    QTest::newRow("board id with a slash")
        << QByteArray("[[board]]\nid = \"a/b\"\nport = \"/dev/ttyUSB0\"\n")
        << "boards.toml:2:6: an id is 1 to 64 letters, digits, _ and - (no +, # or /)";
    // The id is known by now, so the message can name the board as well as its header.
    QTest::newRow("board without port")
        << QByteArray("[[board]]\nid = \"b1\"\n")
        << "boards.toml:1:1: board 'b1' needs its port, for example port = "
           "\"/dev/serial/by-id/usb-...\"";
    QTest::newRow("port as a number") << QByteArray("[[board]]\nid = \"b1\"\nport = 0\n")
                                      << "boards.toml:3:8: port must be a text in quotes";
    // A bad channel is a bad key, so the place is the key at column 11, after "names = { ".
    QTest::newRow("name of channel 17")
        << oneBoard("names = { 17 = \"Fan\" }\n")
        << "boards.toml:4:11: bad channel '17' in names: channels are 1 to 16";
    QTest::newRow("name of channel 0")
        << oneBoard("names = { 0 = \"Fan\" }\n")
        << "boards.toml:4:11: bad channel '0' in names: channels are 1 to 16";
    // Blanks alone count as empty. Here the key is good and the value is at fault, so the place is
    // column 15.
    QTest::newRow("empty name")
        << oneBoard("names = { 1 = \"  \" }\n")
        << "boards.toml:4:15: a channel's name must be 1 to 64 printable characters";
    QTest::newRow("names as a list")
        << oneBoard("names = [\"Fan\"]\n")
        << "boards.toml:4:9: names must be a table, for example { 1 = \"Fan\", 5 = \"Pump\" }";
    QTest::newRow("pulse of channel 17")
        << oneBoard("pulse = { 17 = \"2s\" }\n")
        << "boards.toml:4:11: bad channel '17' in pulse: channels are 1 to 16";
    // One millisecond under the lower limit of 100 ms.
    QTest::newRow("pulse under 0.1 s")
        << oneBoard("pulse = { 3 = \"99ms\" }\n")
        << "boards.toml:4:15: a pulse must last from 0.1 seconds to 24 hours";
    QTest::newRow("pulse over 24 h")
        << oneBoard("pulse = { 3 = \"24.5h\" }\n")
        << "boards.toml:4:15: a pulse must last from 0.1 seconds to 24 hours";
    // A number is refused even though its meaning might be guessed, and the message shows how to
    // write the time.
    QTest::newRow("pulse without a unit")
        << oneBoard("pulse = { 3 = 2 }\n")
        << "boards.toml:4:15: a pulse must be a time in quotes, such as \"0.5s\", \"500ms\", "
           "\"2min\" or \"1h\"";
    // The place is the opening bracket of the second group, column 22, and not the good group
    // before it.
    QTest::newRow("interlock group of one channel")
        << oneBoard("interlock = [[5, 6], [7]]\n")
        << "boards.toml:4:22: an interlock group needs two channels or more";
    // Two places are given: the repeated 6 at column 23 and its first use at column 18.
    QTest::newRow("channel in two interlock groups")
        << oneBoard("interlock = [[5, 6], [6, 7]]\n")
        << "boards.toml:4:23: channel 6 is already in an interlock group at 4:18";
    // The same rule covers a repeat inside one group, so 5 and 5 do not count as two channels.
    QTest::newRow("channel twice in one group")
        << oneBoard("interlock = [[5, 5]]\n")
        << "boards.toml:4:18: channel 5 is already in an interlock group at 4:15";
    QTest::newRow("interlock channel 17")
        << oneBoard("interlock = [[16, 17]]\n")
        << "boards.toml:4:19: bad channel in interlock: channels are numbers from 1 to 16";
    // The outer list must hold lists, so the first plain number, at column 14, is what is refused.
    QTest::newRow("interlock of plain channels")
        << oneBoard("interlock = [5, 6]\n")
        << "boards.toml:4:14: an interlock group must be a list of channels, for example [5, 6]";
    // The text is a proper duration of 120 seconds, so it is the range of this setting that
    // refuses it.
    QTest::newRow("dead time over a minute")
        << oneBoard("dead-time = \"2min\"\n")
        << "boards.toml:4:13: dead-time must last 0 to 60 seconds";
    QTest::newRow("unknown power-on state")
        << oneBoard("power-on = \"last\"\n")
        << "boards.toml:4:12: a power-on state must be \"off\", \"on\", \"restore\" or \"unknown\"";
    QTest::newRow("power-on of channel 17")
        << oneBoard("power-on = { 17 = \"on\" }\n")
        << "boards.toml:4:14: bad channel '17' in power-on: channels are 1 to 16";
    QTest::newRow("two interlocked channels on at power-on")
        << oneBoard("interlock = [[5, 6]]\npower-on = \"on\"\n")
        << "boards.toml:5:12: channels 5 and 6 are interlocked: at most one of them may be \"on\" "
           "at power-on";
    QTest::newRow("gap over a minute")
        << oneBoard("gap = \"61s\"\n") << "boards.toml:4:7: gap must last 0 to 60 seconds";
    QTest::newRow("two boards with one id")
        << oneBoard("[[board]]\nid = \"b1\"\nport = \"/dev/ttyUSB1\"\n")
        << "boards.toml:5:6: board id 'b1' is already used by the board at 1:1";
    // The ids differ here, so only the shared device path can cause the refusal.
    QTest::newRow("two boards on one port")
        << oneBoard("[[board]]\nid = \"b2\"\nport = \"/dev/ttyUSB0\"\n")
        << "boards.toml:6:8: port /dev/ttyUSB0 is already the port of board 'b1' at 1:1";
    // One pair of brackets makes a single table in TOML, while the reader expects a list of
    // tables. That is told before the missing port.
    QTest::newRow("board as a plain table")
        << QByteArray("[board]\nid = \"b1\"\n")
        << "boards.toml:1:1: boards are written as [[board]] tables";
}

void TstConfigBoardsFile::fileThatCannotWorkNamesItsPlace()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QCOMPARE(refusal(config::boardsFromText(kPath, text)), message);
}

void TstConfigBoardsFile::fileOnDisk()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("boards.toml"));
    // Read before the file is made, so opening it must fail.
    const auto missing = config::readBoardsFile(path);
    // Only the start is compared, because the reason after the colon comes from the system and may
    // differ between machines.
    QVERIFY(std::get<cli::UsageError>(missing).message.startsWith(
        QStringLiteral("cannot read %1: ").arg(path)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kExample);
    // Closing writes out what is still buffered; without it the reader could find an empty file.
    file.close();
    const auto read = config::readBoardsFile(path);
    // The result keeps the path it was read from along with the boards.
    QCOMPARE(std::get<config::BoardsFile>(read).path, path);
    QCOMPARE(std::get<config::BoardsFile>(read).boards.front().id, QStringLiteral("greenhouse"));
}

QTEST_APPLESS_MAIN(TstConfigBoardsFile)
#include "tst_config_boards_file.moc"
