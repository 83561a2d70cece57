// SPDX-License-Identifier: MIT
#include "serial/comm_port.h"
#include "support/pty_pair.h"

#include <QSignalSpy>
#include <QTest>

using serial::CommPort;

// A board that stops reading: the port's writes back up until the system
// takes no more. That is back-pressure, not a lost line.
class TstSerialStalledLine : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void fullLineSendsNoneOfTheFrameAndStaysOpen();
    void nextFrameGoesWholeOnceTheLineDrains();
    void frameWrittenByteByByteGoesWhole();
    void hangUpWhileStalledClosesThePort();
};

namespace {

const QByteArray kFrame = QByteArray::fromHex("aaaa05aaaf");

bool openOn(CommPort& port, const PtyPair& board)
{
    port.setDeviceName(board.devicePath());
    port.setSettings(QString::fromLatin1(serial::kBoardSettings));
    port.setRThreshold(5);
    port.setInputLen(5);
    return port.setPortOpen(true);
}

} // namespace

void TstSerialStalledLine::fullLineSendsNoneOfTheFrameAndStaysOpen()
{
    PtyPair board;
    CommPort port;
    QVERIFY(openOn(port, board));
    QSignalSpy lost(&port, &CommPort::portLost);
    const qsizetype filled = board.fillUntilBlocked();
    QVERIFY(filled > 0);

    QVERIFY(!port.Output(kFrame));
    QVERIFY2(port.errorString().contains(u"is not taking bytes"), qPrintable(port.errorString()));
    QVERIFY(port.portOpen());
    QCOMPARE(lost.count(), 0);

    // Not one byte of the refused frame follows what filled the line.
    const QByteArray line = board.drain();
    QCOMPARE(line.size(), filled);
    QCOMPARE(line.count(char(0xAA)), 0);
}

void TstSerialStalledLine::nextFrameGoesWholeOnceTheLineDrains()
{
    PtyPair board;
    CommPort port;
    QVERIFY(openOn(port, board));
    board.fillUntilBlocked();
    QVERIFY(!port.Output(kFrame));
    board.drain();

    QVERIFY2(port.Output(kFrame), qPrintable(port.errorString()));
    QCOMPARE(board.read(5), kFrame);
}

void TstSerialStalledLine::frameWrittenByteByByteGoesWhole()
{
    PtyPair board;
    CommPort port;
    QVERIFY(openOn(port, board));
    board.fillUntilBlocked();

    port.beginFrame();
    for (const char byte : kFrame)
        QVERIFY(port.Output(QByteArrayView(&byte, 1)));
    QVERIFY(!port.endFrame());
    QVERIFY(port.portOpen());
    QCOMPARE(board.drain().count(char(0xAA)), 0);

    port.beginFrame();
    for (const char byte : kFrame)
        port.Output(QByteArrayView(&byte, 1));
    QVERIFY(port.endFrame());
    QCOMPARE(board.read(5), kFrame);
}

void TstSerialStalledLine::hangUpWhileStalledClosesThePort()
{
    PtyPair board;
    CommPort port;
    QVERIFY(openOn(port, board));
    board.fillUntilBlocked();
    QSignalSpy lost(&port, &CommPort::portLost);
    board.closeMaster();
    QVERIFY(!port.Output(kFrame));
    QTRY_VERIFY(!port.portOpen());
    QVERIFY(port.errorString().contains(u"lost"));
}

QTEST_GUILESS_MAIN(TstSerialStalledLine)
#include "tst_serial_stalled_line.moc"
