// SPDX-License-Identifier: MIT
#include "serial/port.h"
#include "support/pty_pair.h"

#include <QSignalSpy>
#include <QTest>

using serial::Port;

// A port opened on a pseudo-terminal the way the programs open the board's line.
struct OpenPort
{
    // Outlives the port, which is declared after it and so destroyed first.
    PtyPair board;
    Port port;

    bool open()
    {
        port.setReadBufferSize(1024);
        port.setDeviceName(board.devicePath());
        port.setSettings(serial::boardLineSettings());
        return port.open();
    }
};

// Tests that need a line build their own OpenPort, with the test acting as the board at the other
// end. Most checks poll or wait on a signal, because input, losses and queued output are handled
// in the event loop.
class TstSerialPort : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void opensTheLineAt2400OddOneStop();
    void writeReachesTheLineBeforeReturning();
    void readYieldsWhatTheBoardSentInOrder();
    void discardedInputIsGone();
    void queuedTailIsReportedWhenItHasGone();
    void missingDeviceIsReportedWithItsName();
    void openFailuresSayWhatToDo_data();
    void openFailuresSayWhatToDo();
    void lostBoardClosesThePort();
    void writeOnClosedPortFails();
};

void TstSerialPort::opensTheLineAt2400OddOneStop()
{
    OpenPort line;
    QVERIFY(line.open());
    const termios settings = line.board.lineSettings();
    QCOMPARE(cfgetospeed(&settings), speed_t(B2400));
    QVERIFY(settings.c_cflag & PARODD);
    // A set CSTOPB asks for two stop bits, so a clear one means one.
    QVERIFY(!(settings.c_cflag & CSTOPB));
}

void TstSerialPort::writeReachesTheLineBeforeReturning()
{
    OpenPort line;
    QVERIFY(line.open());
    const QByteArray frame = QByteArray::fromHex("aaaa05aaaf");
    // Sends the frame in single bytes, each through a view that is valid only for its own
    // iteration.
    for (char byte : frame)
        QVERIFY(line.port.write(QByteArrayView(&byte, 1)));
    // No event loop has run: the bytes must already be with the system.
    QCOMPARE(line.board.readAvailable(), frame);
}

void TstSerialPort::readYieldsWhatTheBoardSentInOrder()
{
    OpenPort line;
    QVERIFY(line.open());
    QSignalSpy readyRead(&line.port, &Port::readyRead);
    line.board.write(QByteArray::fromHex("01020304050607"));
    QVERIFY(readyRead.wait());
    // The first readyRead may come when only part of the seven bytes is in, so the count is polled
    // until all are.
    QTRY_COMPARE(line.port.bytesAvailable(), 7);
    QCOMPARE(line.port.read(5), QByteArray::fromHex("0102030405"));
    // read(5) takes from the front and leaves 7 - 5 = 2 bytes, which readAll() then empties.
    QCOMPARE(line.port.bytesAvailable(), 2);
    QCOMPARE(line.port.readAll(), QByteArray::fromHex("0607"));
    QCOMPARE(line.port.bytesAvailable(), 0);
}

void TstSerialPort::discardedInputIsGone()
{
    OpenPort line;
    QVERIFY(line.open());
    line.board.write(QByteArray::fromHex("010203"));
    // All three bytes must be in before the discard, or a late one would survive it and spoil the
    // counts below.
    QTRY_COMPARE(line.port.bytesAvailable(), 3);
    line.port.discardInput();
    QCOMPARE(line.port.bytesAvailable(), 0);
    line.board.write(QByteArray::fromHex("04"));
    QTRY_COMPARE(line.port.bytesAvailable(), 1);
    // Only the new byte comes back: the discard dropped what was waiting and left later input
    // alone.
    QCOMPARE(line.port.readAll(), QByteArray::fromHex("04"));
}

void TstSerialPort::queuedTailIsReportedWhenItHasGone()
{
    OpenPort line;
    QVERIFY(line.open());
    QSignalSpy allWritten(&line.port, &Port::allWritten);
    // More than the line takes at once: the rest waits in the port.
    const QByteArray block(256 * 1024, char(0x55));
    // Succeeds although the system has taken only part of the block, so true does not mean that
    // everything has gone out.
    QVERIFY(line.port.write(block));
    QVERIFY(line.port.bytesToWrite() > 0);
    QByteArray arrived;
    // Each poll first drains the board, which makes room for the queued tail, and then looks for
    // the signal. Without the draining the tail would be stuck. The outer parentheses keep the
    // macro from splitting at the comma.
    QTRY_VERIFY_WITH_TIMEOUT((arrived += line.board.readAvailable(), !allWritten.isEmpty()), 10000);
    QCOMPARE(line.port.bytesToWrite(), 0);
    // The signal tells that the port's queue is empty, not that the board has read it all, so the
    // rest of the 262144 bytes is fetched here.
    arrived += line.board.read(int(block.size() - arrived.size()));
    QCOMPARE(arrived, block);
}

void TstSerialPort::missingDeviceIsReportedWithItsName()
{
    Port port;
    port.setDeviceName(QStringLiteral("/dev/relay-panel-no-such-device"));
    // Valid settings, so only the missing device can make the open fail.
    port.setSettings(serial::boardLineSettings());
    QVERIFY(!port.open());
    QVERIFY(!port.isOpen());
    QVERIFY2(port.errorString().contains(u"/dev/relay-panel-no-such-device"),
             qPrintable(port.errorString()));
}

void TstSerialPort::openFailuresSayWhatToDo_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("hint");
    QTest::newRow("permission") << int(QSerialPort::PermissionError) << "dialout";
    QTest::newRow("missing device") << int(QSerialPort::DeviceNotFoundError) << "--list-ports";
}

void TstSerialPort::openFailuresSayWhatToDo()
{
    QFETCH(int, error);
    QFETCH(QString, hint);
    // The reason text is the same in both rows. Only the error code picks the hint.
    const QString message = serial::describeOpenFailure(
        "/dev/ttyUSB0", QSerialPort::SerialPortError(error), "Permission denied");
    QVERIFY(message.startsWith(u"Cannot open /dev/ttyUSB0: Permission denied"));
    QVERIFY2(message.contains(hint), qPrintable(message));
}

void TstSerialPort::lostBoardClosesThePort()
{
    OpenPort line;
    QVERIFY(line.open());
    QSignalSpy lost(&line.port, &Port::lost);
    line.board.closeMaster();
    QVERIFY(lost.wait());
    QVERIFY(!line.port.isOpen());
    // First emission, first argument: the message that the signal carries.
    const QString message = lost.first().first().toString();
    QVERIFY(message.contains(line.board.devicePath()));
    // Says what happened, not the port layer's "Unknown error".
    QVERIFY2(message.endsWith(u"was lost: the device was unplugged or closed"),
             qPrintable(message));
    // Closed ports report no further errors.
    QTest::qWait(50);
    // Still one after 50 ms of running events, so closing the port ended the reports.
    QCOMPARE(lost.count(), 1);
}

void TstSerialPort::writeOnClosedPortFails()
{
    OpenPort line;
    QVERIFY(line.open());
    line.port.close();
    const char byte = char(0xAA);
    // The write is refused at once with false, and the reason is left in errorString().
    QVERIFY(!line.port.write(QByteArrayView(&byte, 1)));
    QVERIFY(line.port.errorString().contains(u"closed"));
}

// Supplies main() with a QCoreApplication, whose event loop the signal waits run on.
QTEST_GUILESS_MAIN(TstSerialPort)
#include "tst_serial_port.moc"
