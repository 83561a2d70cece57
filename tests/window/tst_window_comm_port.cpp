// SPDX-License-Identifier: MIT
#include "serial/port_reconnect.h"
#include "support/pty_pair.h"
#include "support/quick_try.h"
#include "window/comm_port.h"

#include <QFile>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using window::CommPort;

namespace {

// A port opened on a pseudo-terminal the way the window's start-up opens its line.
bool openLikeTheWindow(CommPort& port, const QString& device)
{
    port.setInputMode(CommPort::InputModeBinary);
    port.setInBufferSize(1024);
    port.setDeviceName(device);
    port.setSettings(QString::fromLatin1(serial::kBoardSettings));
    // With the threshold and the input length both at five, one notification stands for one block
    // and one Input() call takes it. The counts in the tests below rest on this.
    port.setRThreshold(5);
    port.setInputLen(5);
    // The send notification comes once fewer than five bytes are left in the output queue.
    port.setSThreshold(5);
    return port.setPortOpen(true);
}

// The port is declared after the pseudo-terminal, so it is destroyed first and closes while its
// device still exists.
struct OpenPort
{
    PtyPair board;
    CommPort port;

    bool open() { return openLikeTheWindow(port, board.devicePath()); }
};

// One five-byte frame, as long as a receive block. Three of its bytes are 0xAA, which the test of
// a blocked line looks for.
const QByteArray kFrame = QByteArray::fromHex("aaaa05aaaf");

} // namespace

// The window's port in the terms of its procedures: thresholds, one receive
// notification at a time, Input in blocks, frames gathered byte by byte.
class TstWindowCommPort : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void noNotificationBeforeFiveBytesWait();
    void inputYieldsAtMostFiveBytes();
    void burstIsDeliveredWholeInOrder();
    void unreadBytesWaitForALaterNotification();
    void sendNotificationFollowsTheQueueDraining();
    void frameWrittenByteByByteGoesWhole();
    void invalidSettingsAreRefusedByName();
    void thresholdsHoldAfterAReplug();
};

void TstWindowCommPort::noNotificationBeforeFiveBytesWait()
{
    OpenPort line;
    QVERIFY(line.open());
    QSignalSpy notifications(&line.port, &CommPort::OnComm);
    line.board.write(QByteArray::fromHex("01020304"));
    // The four bytes must have arrived before the count is checked, or zero notifications would
    // prove nothing.
    QUICK_TRY_COMPARE(line.port.InBufferCount(), 4);
    QCOMPARE(notifications.count(), 0);
    line.board.write(QByteArray::fromHex("05"));
    QVERIFY(notifications.wait());
    QCOMPARE(line.port.CommEvent(), CommPort::EventReceive);
}

void TstWindowCommPort::inputYieldsAtMostFiveBytes()
{
    OpenPort line;
    QVERIFY(line.open());
    line.board.write(QByteArray::fromHex("01020304050607"));
    QUICK_TRY_COMPARE(line.port.InBufferCount(), 7);
    // Seven bytes wait: the first five come out in order and two stay behind.
    QCOMPARE(line.port.Input(), QByteArray::fromHex("0102030405"));
    QCOMPARE(line.port.InBufferCount(), 2);
}

void TstWindowCommPort::burstIsDeliveredWholeInOrder()
{
    OpenPort line;
    QVERIFY(line.open());
    QByteArray received;
    int notifications = 0;
    connect(&line.port, &CommPort::OnComm, this, [&] {
        ++notifications;
        // Takes one block for each notification, so any bytes beyond five need a further
        // notification to be read.
        received += line.port.Input();
    });
    QByteArray burst;
    // 7 and 256 share no factor, so the values repeat only after 256 bytes, and a lost or swapped
    // block shows up in the comparison.
    for (int i = 0; i < 3000; ++i)
        burst.append(char(i * 7));
    line.board.write(burst);
    QUICK_TRY_COMPARE_WITH_TIMEOUT(received.size(), 3000, 10000);
    QCOMPARE(received, burst);
    // 3000 bytes in blocks of five make exactly 600 notifications. The burst is also larger than
    // the 1024-byte input buffer, so it can't all wait there at once.
    QCOMPARE(notifications, 600);
}

void TstWindowCommPort::unreadBytesWaitForALaterNotification()
{
    OpenPort line;
    QVERIFY(line.open());
    int notifications = 0;
    connect(&line.port, &CommPort::OnComm, this, [&] { ++notifications; });
    line.board.write(QByteArray::fromHex("0102030405"));
    QUICK_TRY_COMPARE(notifications, 1);
    // The handler read nothing: the bytes stay, and no flood of repeats follows.
    line.board.write(QByteArray::fromHex("060708090a"));
    // Waits until the second block is in the buffer, so the unchanged count below is checked with
    // ten bytes unread.
    QUICK_TRY_COMPARE(line.port.InBufferCount(), 10);
    QCOMPARE(notifications, 1);
    // Taking a block re-arms the notification for the block still waiting.
    QCOMPARE(line.port.Input(), QByteArray::fromHex("0102030405"));
    QUICK_TRY_COMPARE(notifications, 2);
    QCOMPARE(line.port.InBufferCount(), 5);
}

void TstWindowCommPort::sendNotificationFollowsTheQueueDraining()
{
    OpenPort line;
    QVERIFY(line.open());
    QList<qint16> events;
    connect(&line.port, &CommPort::OnComm, this, [&] { events << line.port.CommEvent(); });
    // More than the line takes at once: the rest waits in the port.
    QVERIFY(line.port.Output(QByteArray(256 * 1024, char(0x55))));
    // The queue has to start at or above the threshold of five, otherwise it could not fall below
    // it later.
    QVERIFY(line.port.OutBufferCount() >= 5);
    // The board reads whatever comes, as it comes.
    QSocketNotifier boardReads(line.board.masterFd(), QSocketNotifier::Read);
    connect(&boardReads, &QSocketNotifier::activated, this, [&] { line.board.readAvailable(); });
    QUICK_TRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), 10000);
    // The queue drains in pieces, yet only falling below the threshold counts, so exactly one
    // event is expected.
    QCOMPARE(events, QList<qint16>{CommPort::EventSend});
    QVERIFY(line.port.OutBufferCount() < 5);
}

void TstWindowCommPort::frameWrittenByteByByteGoesWhole()
{
    OpenPort line;
    QVERIFY(line.open());
    // A short wait for room keeps the test quick; the refusal is the same.
    line.port.setRoomWaitMs(100);
    line.board.fillUntilBlocked();

    // Between beginFrame() and endFrame() the bytes are only gathered, so each Output() succeeds
    // even on a full line. The refusal comes from endFrame().
    line.port.beginFrame();
    for (const char byte : kFrame)
        QVERIFY(line.port.Output(QByteArrayView(&byte, 1)));
    QVERIFY(!line.port.endFrame());
    QVERIFY2(line.port.errorString().contains(u"is not taking bytes"),
             qPrintable(line.port.errorString()));
    // A line that takes no bytes is not a lost line: the port stays open for another try.
    QVERIFY(line.port.portOpen());
    // None of the refused frame may have reached the board, not even its first byte. Draining also
    // makes the room that the second frame needs.
    QCOMPARE(line.board.drain().count(char(0xAA)), 0);

    line.port.beginFrame();
    for (const char byte : kFrame)
        line.port.Output(QByteArrayView(&byte, 1));
    QVERIFY(line.port.endFrame());
    QCOMPARE(line.board.read(5), kFrame);
}

void TstWindowCommPort::invalidSettingsAreRefusedByName()
{
    CommPort port;
    QVERIFY(!port.setSettings(QStringLiteral("2400,x,8,1")));
    QCOMPARE(port.errorString(), QStringLiteral("Invalid line settings \"2400,x,8,1\""));
    // A refused setting must not keep a valid one from being accepted afterwards.
    QVERIFY(port.setSettings(QString::fromLatin1(serial::kBoardSettings)));
}

void TstWindowCommPort::thresholdsHoldAfterAReplug()
{
    QTemporaryDir dir;
    // The port is opened through a link because the second pseudo-terminal may get another device
    // name. Pointing the link at it plays the part of the replugged board.
    const QString link = dir.filePath(QStringLiteral("relay-board"));
    auto first = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(first->devicePath(), link));
    CommPort port;
    // Declared after the port whose line it uses, so it is destroyed before it.
    serial::PortReconnect reconnect(port.line());
    QSignalSpy reconnected(&reconnect, &serial::PortReconnect::reconnected);
    QVERIFY2(openLikeTheWindow(port, link), qPrintable(port.errorString()));

    first.reset();
    // With the link gone there is nothing to reopen, so the reconnect stays waiting until the
    // second board appears.
    QVERIFY(QFile::remove(link));
    QUICK_TRY_VERIFY(reconnect.isWaiting());
    QVERIFY(port.errorString().contains(u"lost"));

    PtyPair second;
    QVERIFY(QFile::link(second.devicePath(), link));
    QVERIFY(reconnected.wait(3000));
    QVERIFY(port.portOpen());
    // The receive threshold holds as before: five bytes make one notification.
    QSignalSpy onComm(&port, &CommPort::OnComm);
    QVERIFY(second.write(QByteArray::fromHex("aaaa05")));
    QUICK_TRY_COMPARE(port.InBufferCount(), 3);
    QCOMPARE(onComm.count(), 0);
    // Two more bytes make 3 + 2 = 5, and the frame comes out whole although it was sent in two
    // parts.
    QVERIFY(second.write(QByteArray::fromHex("aaaf")));
    QVERIFY(onComm.wait(3000));
    QCOMPARE(port.Input(), kFrame);
}

// The port needs an event loop but no widgets, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TstWindowCommPort)
#include "tst_window_comm_port.moc"
