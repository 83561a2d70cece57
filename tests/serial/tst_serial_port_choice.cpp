// SPDX-License-Identifier: MIT
#include "serial/port_memory.h"
#include "serial/port_names.h"
#include "sim/device_link.h"
#include "support/pty_pair.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using serial::PortEntry;
using serial::PortSource;

Q_DECLARE_METATYPE(serial::PortEntry)

namespace {

PortEntry entry(const QString& device, bool usb = false)
{
    PortEntry port;
    port.device = device;
    port.usb = usb;
    return port;
}

} // namespace

class TstSerialPortChoice : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();

    void portComesFromTheFirstSourceGiven_data();
    void portComesFromTheFirstSourceGiven();
    void chosenPortIsRememberedBetweenRuns();

    void usbAdaptersComeFirst_data();
    void usbAdaptersComeFirst();
    void lineShowsWhatIsKnown_data();
    void lineShowsWhatIsKnown();
    void stableNameIsTheLinkToTheDevice();
};

void TstSerialPortChoice::initTestCase()
{
    // Settings go to a private folder, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
}

void TstSerialPortChoice::portComesFromTheFirstSourceGiven_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("variable");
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
        << ""
        << "/dev/ttyUSB3"
        << "/dev/ttyUSB3" << int(PortSource::Remembered);
    QTest::newRow("serial port 1 when nothing at all")
        << ""
        << ""
        << "" << serial::devicePathForPortNumber(1) << int(PortSource::PortOne);
    QTest::newRow("a blank variable counts as not set")
        << ""
        << "  "
        << "/dev/ttyACM0"
        << "/dev/ttyACM0" << int(PortSource::Remembered);
}

void TstSerialPortChoice::portComesFromTheFirstSourceGiven()
{
    QFETCH(QString, argument);
    QFETCH(QString, variable);
    QFETCH(QString, remembered);
    QFETCH(QString, device);
    QFETCH(int, source);
    const serial::StartPort port = serial::startPort(argument, variable, remembered);
    QCOMPARE(port.device, device);
    QCOMPARE(int(port.source), source);
}

void TstSerialPortChoice::chosenPortIsRememberedBetweenRuns()
{
    serial::rememberPort(QStringLiteral("/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0"));
    QCOMPARE(serial::rememberedPort(), "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0");
    serial::rememberPort(QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(serial::rememberedPort(), "/dev/ttyACM0");
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/relay-panel/relay-panel.conf");
    QVERIFY2(QFile::exists(file), qPrintable(file));
}

void TstSerialPortChoice::usbAdaptersComeFirst_data()
{
    QTest::addColumn<QList<PortEntry>>("ports");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("USB before the motherboard ports")
        << QList<PortEntry>{entry("/dev/ttyS0"), entry("/dev/ttyUSB0", true), entry("/dev/ttyS1"),
                            entry("/dev/ttyACM0", true)}
        << QStringList{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyS1"};
    QTest::newRow("numbers in their order, 2 before 10")
        << QList<PortEntry>{entry("/dev/ttyS10"), entry("/dev/ttyS2"), entry("/dev/ttyUSB10", true),
                            entry("/dev/ttyUSB9", true)}
        << QStringList{"/dev/ttyUSB9", "/dev/ttyUSB10", "/dev/ttyS2", "/dev/ttyS10"};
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
    QCOMPARE(serial::stableNameFor(QStringLiteral("/dev/relay-test-missing"), dir.path()),
             QString());
    QCOMPARE(serial::stableNameFor(adapter.devicePath(), dir.filePath("no-such-folder")),
             QString());
}

QTEST_GUILESS_MAIN(TstSerialPortChoice)
#include "tst_serial_port_choice.moc"
