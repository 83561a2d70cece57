// SPDX-License-Identifier: MIT
#include "serial/port_memory.h"
#include "serial/port_names.h"
#include "sim/device_link.h"
#include "support/pty_pair.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using serial::PortEntry;
using serial::PortSource;

// QTest::addColumn<PortEntry> and QFETCH pass values through Qt's meta-type system, so the type
// has to be known there. The macro specialises a Qt template and therefore stands at global scope,
// outside the unnamed namespace below.
Q_DECLARE_METATYPE(serial::PortEntry)

namespace {

// Sets only the two fields the sorting rows need and leaves the others at their defaults.
// lineShowsWhatIsKnown_data() starts from the same helper and fills in more by hand.
PortEntry entry(const QString& device, bool usb = false)
{
    PortEntry port;
    port.device = device;
    port.usb = usb;
    return port;
}

} // namespace

// A slot ending in _data builds the table for the slot of the same name without that ending, and
// Qt Test runs the test once per row. Two tests touch the real settings path and one changes the
// process environment, so these have to leave both fit for the tests after them.
class TstSerialPortChoice : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();

    void portComesFromTheFirstSourceGiven_data();
    void portComesFromTheFirstSourceGiven();
    void chosenPortIsRememberedBetweenRuns();
    void setButBlankVariableIsAUsageError_data();
    void setButBlankVariableIsAUsageError();
    void portVariableTellsUnsetFromEmpty_data();
    void portVariableTellsUnsetFromEmpty();
    void unusableRememberedPortIsToldNotHidden_data();
    void unusableRememberedPortIsToldNotHidden();

    void usbAdaptersComeFirst_data();
    void usbAdaptersComeFirst();
    void lineShowsWhatIsKnown_data();
    void lineShowsWhatIsKnown();
    void stableNameIsTheLinkToTheDevice();
};

// Qt Test calls this once, before the first test. It has to come first because test mode changes
// what QStandardPaths::writableLocation() returns, and two tests below build the settings path
// from that call before writing or checking the file.
void TstSerialPortChoice::initTestCase()
{
    // Settings go to a private folder, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
}

// The columns are the three places a port can come from, strongest first, then the expected
// outcome. An empty argument or an empty remembered port means that source has nothing to offer.
// Each of the first four rows silences one more source than the row before, until only the default
// is left.
void TstSerialPortChoice::portComesFromTheFirstSourceGiven_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("variable"); // "unset" when RELAY_PORT is not set
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("source");
    QTest::newRow("--port wins over everything") << "/dev/ttyUSB1"
                                                 << "/dev/ttyUSB2"
                                                 << "/dev/ttyUSB3"
                                                 << "/dev/ttyUSB1" << int(PortSource::Argument);
    QTest::newRow("RELAY_PORT wins over the remembered port")
        << ""
        << "/dev/ttyUSB2"
        << "/dev/ttyUSB3"
        << "/dev/ttyUSB2" << int(PortSource::Environment);
    QTest::newRow("the remembered port when nothing is named")
        << ""
        << "unset"
        << "/dev/ttyUSB3"
        << "/dev/ttyUSB3" << int(PortSource::Remembered);
    // The expected path comes from devicePathForPortNumber(), so the row fixes which port is the
    // default, not how its path is spelled.
    QTest::newRow("serial port 1 when nothing at all")
        << ""
        << "unset"
        << "" << serial::devicePathForPortNumber(1) << int(PortSource::PortOne);
    // A blank variable is a usage error when it is consulted, as
    // setButBlankVariableIsAUsageError() shows. Here usageError must stay empty, so the argument
    // has to settle the matter before the variable is judged.
    QTest::newRow("--port wins over a blank variable")
        << "/dev/ttyUSB1"
        << "  "
        << "/dev/ttyACM0"
        << "/dev/ttyUSB1" << int(PortSource::Argument);
}

void TstSerialPortChoice::portComesFromTheFirstSourceGiven()
{
    QFETCH(QString, argument);
    QFETCH(QString, variable);
    QFETCH(QString, remembered);
    QFETCH(QString, device);
    QFETCH(int, source);
    // A text column cannot hold an optional, so the word "unset" is turned into std::nullopt here.
    // Any other text, blank ones included, is passed as a variable that is set.
    const serial::StartPort port =
        serial::startPort(argument, variable == u"unset" ? std::nullopt : std::optional(variable),
                          serial::RememberedPort{remembered, {}});
    QCOMPARE(port.device, device);
    QCOMPARE(int(port.source), source);
    QCOMPARE(port.usageError, QString());
    QCOMPARE(port.notice, QString());
}

void TstSerialPortChoice::setButBlankVariableIsAUsageError_data()
{
    QTest::addColumn<QString>("variable");
    QTest::newRow("empty") << "";
    QTest::newRow("spaces") << "   ";
    QTest::newRow("a tab and a line break") << "\t\n";
}

// A variable that is set but blank must stop the choice with an error and no device, instead of
// falling through to the next source.
void TstSerialPortChoice::setButBlankVariableIsAUsageError()
{
    QFETCH(QString, variable);
    // A usable remembered port is supplied on purpose: if the blank variable were skipped like an
    // unset one, device would come back as /dev/ttyACM0 and the next check would fail.
    const serial::StartPort port =
        serial::startPort(QString(), variable, serial::RememberedPort{"/dev/ttyACM0", {}});
    QCOMPARE(port.device, QString());
    QVERIFY2(port.usageError.startsWith(u"RELAY_PORT is set but empty"),
             qPrintable(port.usageError));
    // The message has to fit on one line. The "\t\n" row would break this if the variable's value
    // were put into the text as it is.
    QVERIFY(!port.usageError.contains(u'\n'));
}

// The first column is the raw content of the settings file. A row with both device and problem
// empty means there is nothing remembered and nothing to complain about, which is different from a
// value that is refused.
void TstSerialPortChoice::unusableRememberedPortIsToldNotHidden_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("problem");
    QTest::newRow("a device") << QByteArray("[port]\ndevice=/dev/ttyUSB0\n") << "/dev/ttyUSB0"
                              << "";
    QTest::newRow("nothing remembered") << QByteArray() << ""
                                        << "";
    QTest::newRow("a list, not one device")
        << QByteArray("[port]\ndevice=/dev/ttyUSB0, /dev/ttyUSB1\n") << ""
        << "is not one device path";
    // The doubled backslash puts the two characters \n into the file, inside quotes. The file
    // itself keeps its entry on one line, and the break exists only once the value has been
    // unescaped.
    QTest::newRow("a line break inside")
        << QByteArray("[port]\ndevice=\"/dev/ttyUSB0\\n/dev/ttyS0\"\n") << ""
        << "is not one device path";
    QTest::newRow("not a path") << QByteArray("[port]\ndevice=ttyUSB0\n") << ""
                                << "is not one device path";
    // The path is 100005 characters long: five for /dev/ and 100000 for the x's. It looks like a
    // single path, so only its length can rule it out.
    QTest::newRow("an absurd length")
        << QByteArray("[port]\ndevice=/dev/") + QByteArray(100000, 'x') + "\n"
        << ""
        << "characters long";
}

// Takes each file through both steps used at start: readRememberedPort() turns it into a device or
// a problem, then startPort() gets that result with no argument and no variable, so the remembered
// port is the strongest source left.
void TstSerialPortChoice::unusableRememberedPortIsToldNotHidden()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, device);
    QFETCH(QString, problem);
    // This must name the same file that readRememberedPort() reads, and the notice is later
    // searched for this exact path.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/relay-panel/relay-panel.conf");
    // QFile::open() does not create missing folders, and the test location may be new. mkpath()
    // also succeeds when the folder is already there.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile settings(path);
    QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(settings.write(file), file.size());
    // Closing flushes the buffered bytes, so the read that follows finds the whole content.
    settings.close();

    const serial::RememberedPort remembered = serial::readRememberedPort();
    QCOMPARE(remembered.device, device);
    // An empty expectation needs its own branch: contains() with an empty text is true for any
    // string, so an unexpected problem would pass unnoticed.
    QVERIFY2(problem.isEmpty() ? remembered.problem.isEmpty()
                               : remembered.problem.contains(problem),
             qPrintable(remembered.problem));
    const serial::StartPort port = serial::startPort(QString(), std::nullopt, remembered);
    // An empty device covers both an empty file and a refused value. Both lead to port 1, but only
    // the refused value may produce a notice.
    if (device.isEmpty()) {
        QCOMPARE(port.device, serial::devicePathForPortNumber(1));
        // Port 1 in its place is said, with the reason and the file.
        QCOMPARE(port.notice.isEmpty(), problem.isEmpty());
        if (!problem.isEmpty()) {
            QVERIFY2(port.notice.contains(serial::devicePathForPortNumber(1)) &&
                         port.notice.contains(path),
                     qPrintable(port.notice));
            // Keeps the overlong value from being quoted whole: with the 100005-character path in
            // it, the notice could not stay below 1000.
            QVERIFY(port.notice.size() < 1000);
        }
    } else {
        QCOMPARE(port.device, device);
    }
    // Removes the file so its content does not reach the next row or a later test. A failed check
    // returns before this point, but the next row opens the file with Truncate and starts from
    // nothing anyway.
    QFile::remove(path);
}

// The second rememberPort() must replace the first value, not add to it, which is why each call is
// followed by a read.
void TstSerialPortChoice::chosenPortIsRememberedBetweenRuns()
{
    serial::rememberPort(QStringLiteral("/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0"));
    QCOMPARE(serial::rememberedPort(), "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0");
    serial::rememberPort(QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(serial::rememberedPort(), "/dev/ttyACM0");
    // Ties the path spelled out here, and again in unusableRememberedPortIsToldNotHidden(), to the
    // file rememberPort() really writes.
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/relay-panel/relay-panel.conf");
    QVERIFY2(QFile::exists(file), qPrintable(file));
}

void TstSerialPortChoice::usbAdaptersComeFirst_data()
{
    QTest::addColumn<QList<PortEntry>>("ports");
    QTest::addColumn<QStringList>("order");
    // Both groups are given mixed together. USB entries move ahead as a group, and inside each
    // group the names are ordered too, so ttyACM0 comes before ttyUSB0.
    QTest::newRow("USB before the motherboard ports")
        << QList<PortEntry>{entry("/dev/ttyS0"), entry("/dev/ttyUSB0", true), entry("/dev/ttyS1"),
                            entry("/dev/ttyACM0", true)}
        << QStringList{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyS1"};
    // Comparing character by character would put ttyS10 before ttyS2, because '1' sorts before
    // '2'. The trailing digits have to be compared as a number.
    QTest::newRow("numbers in their order, 2 before 10")
        << QList<PortEntry>{entry("/dev/ttyS10"), entry("/dev/ttyS2"), entry("/dev/ttyUSB10", true),
                            entry("/dev/ttyUSB9", true)}
        << QStringList{"/dev/ttyUSB9", "/dev/ttyUSB10", "/dev/ttyS2", "/dev/ttyS10"};
    // COM5 leads although COM1 has the lower number: being USB outweighs the number, which only
    // decides between COM1 and COM10.
    QTest::newRow("COM ports alike")
        << QList<PortEntry>{entry("COM10"), entry("COM5", true), entry("COM1")}
        << QStringList{"COM5", "COM1", "COM10"};
}

void TstSerialPortChoice::usbAdaptersComeFirst()
{
    QFETCH(QList<PortEntry>, ports);
    QFETCH(QStringList, order);
    QStringList devices;
    for (const PortEntry& port : serial::sortedForChoosing(ports))
        devices << port.device;
    QCOMPARE(devices, order);
}

// The expected lines fix the order of the parts and the two spaces between them. A field without a
// value must leave out its label and its separator as well, so the bare port is nothing but its
// path.
void TstSerialPortChoice::lineShowsWhatIsKnown_data()
{
    QTest::addColumn<PortEntry>("port");
    QTest::addColumn<QString>("line");
    PortEntry full = entry("/dev/ttyUSB0", true);
    full.stableName = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    full.description = "FT232R USB UART";
    full.manufacturer = "FTDI";
    full.vendorId = 0x0403;
    full.productId = 0x6001;
    full.serialNumber = "A50285BI";
    QTest::newRow("a USB adapter with everything")
        << full
        << "/dev/ttyUSB0  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0  "
           "FT232R USB UART  FTDI  USB 0403:6001  serial A50285BI";
    // The product id 0x43 has to appear as 0043, since both ids are padded to four hex digits. The
    // missing names and serial number leave no gap before "in use by".
    PortEntry held = entry("/dev/ttyACM0", true);
    held.vendorId = 0x2341;
    held.productId = 0x43;
    held.heldBy = "minicom (4242)";
    QTest::newRow("held by another program")
        << held << "/dev/ttyACM0  USB 2341:0043  in use by minicom (4242)";
    QTest::newRow("a bare motherboard port") << entry("/dev/ttyS1") << "/dev/ttyS1";
}

void TstSerialPortChoice::lineShowsWhatIsKnown()
{
    QFETCH(PortEntry, port);
    QFETCH(QString, line);
    QCOMPARE(serial::portLine(port), line);
}

// A temporary folder plays the by-id folder. It holds two links to two different terminals, so a
// lookup that returned whichever link it met first would fail one of the first two checks.
void TstSerialPortChoice::stableNameIsTheLinkToTheDevice()
{
    QTemporaryDir dir;
    PtyPair adapter;
    PtyPair other;
    sim::DeviceLink mine(dir.filePath("usb-FTDI_FT232R_A50285BI-if00-port0"));
    sim::DeviceLink theirs(dir.filePath("usb-Prolific_PL2303-if00-port0"));
    QVERIFY(theirs.pointAt(other.devicePath()));
    QVERIFY(mine.pointAt(adapter.devicePath()));
    QCOMPARE(serial::stableNameFor(adapter.devicePath(), dir.path()), mine.path());
    QCOMPARE(serial::stableNameFor(other.devicePath(), dir.path()), theirs.path());
    // A device without a link and a folder that does not exist both give an empty name, not an
    // error.
    QCOMPARE(serial::stableNameFor(QStringLiteral("/dev/relay-test-missing"), dir.path()),
             QString());
    QCOMPARE(serial::stableNameFor(adapter.devicePath(), dir.filePath("no-such-folder")),
             QString());
}

// The flag is a column of its own because an empty QByteArray cannot say whether the variable is
// missing or set to nothing.
void TstSerialPortChoice::portVariableTellsUnsetFromEmpty_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("not set") << false << QByteArray();
    QTest::newRow("set to nothing") << true << QByteArray();
    QTest::newRow("a device") << true << QByteArray("/dev/ttyUSB0");
}

void TstSerialPortChoice::portVariableTellsUnsetFromEmpty()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    // qgetenv() gives an empty result both for an unset and for an empty variable, so the flag on
    // the next line is needed to put back the right one of the two.
    const QByteArray before = qgetenv("RELAY_PORT");
    const bool wasSet = qEnvironmentVariableIsSet("RELAY_PORT");
    if (set)
        qputenv("RELAY_PORT", value);
    else
        qunsetenv("RELAY_PORT");
    // The answer is kept and the environment restored before anything is compared. A failing
    // QCOMPARE returns at once and would otherwise leave the changed variable to the tests that
    // follow.
    const QString text = serial::portVariableText();
    if (wasSet)
        qputenv("RELAY_PORT", before);
    else
        qunsetenv("RELAY_PORT");
    // Unset is reported as a null string and set-to-nothing as an empty one. QString comparison
    // treats those two as equal, so the next check alone could not tell them apart.
    QCOMPARE(text.isNull(), !set);
    QCOMPARE(text, QString::fromLocal8Bit(value));
}

QTEST_GUILESS_MAIN(TstSerialPortChoice)
#include "tst_serial_port_choice.moc"
