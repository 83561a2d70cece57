// SPDX-License-Identifier: MIT
#include "serial/port.h"
#include "support/pty_pair.h"

#include <QSignalSpy>
#include <QTest>

using serial::Port;

// A board that stops reading: the port's writes back up until the system
// takes no more. That is back-pressure, not a lost line.
class TstSerialStalledLine : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void fullLineSendsNoneOfTheFrameAndStaysOpen();
    void nextFrameGoesWholeOnceTheLineDrains();
    void hangUpWhileStalledClosesThePort();
};

namespace {

// The last byte is the exclusive or of the two before it: 05 with AA gives AF.
const QByteArray kFrame = QByteArray::fromHex("aaaa05aaaf");

bool openOn(Port& port, const PtyPair& board)
{
    port.setDeviceName(board.devicePath());
    port.setSettings(serial::boardLineSettings());
    return port.open();
}

} // namespace

void TstSerialStalledLine::fullLineSendsNoneOfTheFrameAndStaysOpen()
{
    PtyPair board;
    Port port;
    QVERIFY(openOn(port, board));
    QSignalSpy lost(&port, &Port::lost);
    // Returns how many bytes the line took before it was full. The count is needed below to show
    // that the refused write added nothing.
    const qsizetype filled = board.fillUntilBlocked();
    QVERIFY(filled > 0);

    QVERIFY(!port.write(kFrame));
    QVERIFY2(port.errorString().contains(u"is not taking bytes"), qPrintable(port.errorString()));
    QVERIFY(port.isOpen());
    QCOMPARE(lost.count(), 0);

    // Not one byte of the refused frame follows what filled the line.
    const QByteArray line = board.drain();
    // Both checks are needed. The size shows nothing was added or lost, and the absence of AA, the
    // byte each frame starts with, shows no part of the frame got in.
    QCOMPARE(line.size(), filled);
    QCOMPARE(line.count(char(0xAA)), 0);
}

void TstSerialStalledLine::nextFrameGoesWholeOnceTheLineDrains()
{
    PtyPair board;
    Port port;
    QVERIFY(openOn(port, board));
    board.fillUntilBlocked();
    QVERIFY(!port.write(kFrame));
    // Emptying the line makes room again. The same open port must then take the frame, without
    // being reopened.
    board.drain();

    QVERIFY2(port.write(kFrame), qPrintable(port.errorString()));
    QCOMPARE(board.read(5), kFrame);
}

void TstSerialStalledLine::hangUpWhileStalledClosesThePort()
{
    PtyPair board;
    Port port;
    QVERIFY(openOn(port, board));
    board.fillUntilBlocked();
    QSignalSpy lost(&port, &Port::lost);
    // The line is still full when the far end goes. The write must fail at once, while the closing
    // may need the event loop, so that is checked with retries and the error must speak of a lost
    // line, not a full one.
    board.closeMaster();
    QVERIFY(!port.write(kFrame));
    QTRY_VERIFY(!port.isOpen());
    QVERIFY(port.errorString().contains(u"lost"));
}

QTEST_GUILESS_MAIN(TstSerialStalledLine)
#include "tst_serial_stalled_line.moc"
