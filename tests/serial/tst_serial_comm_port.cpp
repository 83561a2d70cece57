// SPDX-License-Identifier: MIT
#include "serial/comm_port.h"
#include "support/pty_pair.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using serial::CommPort;

// A port opened on a pseudo-terminal the way the panel opens its line.
struct OpenPort
{
    // Members are destroyed in reverse order, so the port goes first, while its pseudo-terminal
    // still exists.
    PtyPair board;
    CommPort port;

    // Configures the port completely before opening it and hands on the result, which the tests
    // check with QVERIFY before they touch the line.
    bool open()
    {
        port.setInputMode(CommPort::InputModeBinary);
        port.setInBufferSize(1024);
        port.setDeviceName(board.devicePath());
        port.setSettings(QString::fromLatin1(serial::kBoardSettings));
        // Threshold and block length are both five, so one notification stands for one block taken
        // with Input(). The burst test counts on this.
        port.setRThreshold(5);
        port.setInputLen(5);
        port.setSThreshold(5);
        return port.setPortOpen(true);
    }
};

// Tests that need a line build their own OpenPort, so no port state passes from one to the next.
// The board end plays the device: what the test writes there arrives at the port, and what the
// port sends is read back there.
class TstSerialCommPort : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void opensTheLineAt2400OddOneStop();
    void outputReachesTheLineBeforeReturning();
    void noNotificationBeforeFiveBytesWait();
    void inputYieldsAtMostFiveBytes();
    void burstIsDeliveredWholeInOrder();
    void unreadBytesWaitForALaterNotification();
    void missingDeviceIsReportedWithItsName();
    void openFailuresSayWhatToDo_data();
    void openFailuresSayWhatToDo();
    void lostBoardClosesThePort();
    void outputOnClosedPortFails();
};

void TstSerialCommPort::opensTheLineAt2400OddOneStop()
{
    OpenPort line;
    QVERIFY(line.open());
    const termios settings = line.board.lineSettings();
    // cfgetospeed() returns a speed code such as B2400, which need not equal the number 2400.
    QCOMPARE(cfgetospeed(&settings), speed_t(B2400));
    QVERIFY(settings.c_cflag & PARODD);
    QVERIFY(!(settings.c_cflag & CSTOPB));
}

void TstSerialCommPort::outputReachesTheLineBeforeReturning()
{
    OpenPort line;
    QVERIFY(line.open());
    const QByteArray frame = QByteArray::fromHex("aaaa05aaaf");
    // One byte per call. The view points at the loop variable, which is gone when the iteration
    // ends.
    for (char byte : frame)
        QVERIFY(line.port.Output(QByteArrayView(&byte, 1)));
    // No event loop has run: the bytes must already be with the system.
    QCOMPARE(line.board.readAvailable(), frame);
}

void TstSerialCommPort::noNotificationBeforeFiveBytesWait()
{
    OpenPort line;
    QVERIFY(line.open());
    QSignalSpy notifications(&line.port, &CommPort::OnComm);
    line.board.write(QByteArray::fromHex("01020304"));
    // Waits until all four bytes have arrived, so the silence checked next comes from the
    // threshold and not from slow delivery.
    QTRY_COMPARE(line.port.InBufferCount(), 4);
    QCOMPARE(notifications.count(), 0);
    line.board.write(QByteArray::fromHex("05"));
    // wait() runs the event loop, which the notification needs, and gives false if none comes in
    // time.
    QVERIFY(notifications.wait());
    QCOMPARE(line.port.CommEvent(), CommPort::EventReceive);
}

void TstSerialCommPort::inputYieldsAtMostFiveBytes()
{
    OpenPort line;
    QVERIFY(line.open());
    line.board.write(QByteArray::fromHex("01020304050607"));
    // All seven bytes must be in first, or Input() could return fewer than five. Taking five of
    // seven leaves two.
    QTRY_COMPARE(line.port.InBufferCount(), 7);
    QCOMPARE(line.port.Input(), QByteArray::fromHex("0102030405"));
    QCOMPARE(line.port.InBufferCount(), 2);
}

void TstSerialCommPort::burstIsDeliveredWholeInOrder()
{
    OpenPort line;
    QVERIFY(line.open());
    QByteArray received;
    int notifications = 0;
    connect(&line.port, &CommPort::OnComm, this, [&] {
        ++notifications;
        // Takes one block for each notification. This keeps the next one coming, as a handler that
        // reads nothing hears no more.
        received += line.port.Input();
    });
    QByteArray burst;
    // The cast wraps at 256: i = 37 gives 259, stored as 3. As 7 is odd, the pattern repeats only
    // after 256 bytes, so lost or swapped bytes show up.
    for (int i = 0; i < 3000; ++i)
        burst.append(char(i * 7));
    line.board.write(burst);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 3000, 10000);
    QCOMPARE(received, burst);
    // 3000 bytes in blocks of five make 600 notifications, so none is skipped or doubled.
    QCOMPARE(notifications, 600);
}

void TstSerialCommPort::unreadBytesWaitForALaterNotification()
{
    OpenPort line;
    QVERIFY(line.open());
    int notifications = 0;
    connect(&line.port, &CommPort::OnComm, this, [&] { ++notifications; });
    line.board.write(QByteArray::fromHex("0102030405"));
    QTRY_COMPARE(notifications, 1);
    // The handler read nothing: the bytes stay, and no flood of repeats follows.
    line.board.write(QByteArray::fromHex("060708090a"));
    // The second block has reached the port, so the count of one below is not just a matter of
    // timing.
    QTRY_COMPARE(line.port.InBufferCount(), 10);
    QCOMPARE(notifications, 1);
    // Taking a block re-arms the notification for the block still waiting.
    QCOMPARE(line.port.Input(), QByteArray::fromHex("0102030405"));
    // Five bytes are left, which still meets the threshold, so the second notification needs no
    // new input from the board.
    QTRY_COMPARE(notifications, 2);
    QCOMPARE(line.port.InBufferCount(), 5);
}

void TstSerialCommPort::missingDeviceIsReportedWithItsName()
{
    CommPort port;
    port.setDeviceName(QStringLiteral("/dev/relay-panel-no-such-device"));
    // The settings are the board's own, which leaves the device name as the only thing wrong.
    port.setSettings(QString::fromLatin1(serial::kBoardSettings));
    QVERIFY(!port.setPortOpen(true));
    QVERIFY(!port.portOpen());
    QVERIFY2(port.errorString().contains(u"/dev/relay-panel-no-such-device"),
             qPrintable(port.errorString()));
}

void TstSerialCommPort::openFailuresSayWhatToDo_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("hint");
    // The error travels as an int and is cast back in the test function, which Qt Test runs once
    // for each row.
    QTest::newRow("permission") << int(QSerialPort::PermissionError) << "dialout";
    QTest::newRow("missing device") << int(QSerialPort::DeviceNotFoundError) << "--list-ports";
}

void TstSerialCommPort::openFailuresSayWhatToDo()
{
    QFETCH(int, error);
    QFETCH(QString, hint);
    // Both rows pass the same system text, so the start of the message stays the same and only the
    // hint depends on the error code.
    const QString message = serial::describeOpenFailure(
        "/dev/ttyUSB0", QSerialPort::SerialPortError(error), "Permission denied");
    QVERIFY(message.startsWith(u"Cannot open /dev/ttyUSB0: Permission denied"));
    QVERIFY2(message.contains(hint), qPrintable(message));
}

void TstSerialCommPort::lostBoardClosesThePort()
{
    OpenPort line;
    QVERIFY(line.open());
    // The spy must exist before the master closes, or it could miss the signal.
    QSignalSpy lost(&line.port, &CommPort::portLost);
    line.board.closeMaster();
    QVERIFY(lost.wait());
    QVERIFY(!line.port.portOpen());
    const QString message = lost.first().first().toString();
    QVERIFY(message.contains(line.board.devicePath()));
    // Says what happened, not the port layer's "Unknown error".
    QVERIFY2(message.endsWith(u"was lost: the device was unplugged or closed"),
             qPrintable(message));
    // Closed ports report no further errors.
    QTest::qWait(50);
    // The wait above ran the event loop for 50 ms, time enough for a repeated report to be
    // counted.
    QCOMPARE(lost.count(), 1);
}

void TstSerialCommPort::outputOnClosedPortFails()
{
    OpenPort line;
    QVERIFY(line.open());
    line.port.setPortOpen(false);
    const char byte = char(0xAA);
    QVERIFY(!line.port.Output(QByteArrayView(&byte, 1)));
    QVERIFY(line.port.errorString().contains(u"closed"));
}

// Runs on a QCoreApplication: the tests get the event loop they need but no display.
QTEST_GUILESS_MAIN(TstSerialCommPort)
#include "tst_serial_comm_port.moc"
