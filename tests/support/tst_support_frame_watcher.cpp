// SPDX-License-Identifier: MIT
// The frame watcher, the yardstick of the pacing tests: a frame's arrival is
// when its bytes reached the board's end of the line, however late the
// test's own thread, the panel's, comes to read them.

#include "support/frame_watcher.h"
#include "support/quick_try.h"

#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

class TstSupportFrameWatcher : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void arrivalIsWhenTheBytesCameNotWhenTheyWereRead();
};

void TstSupportFrameWatcher::arrivalIsWhenTheBytesCameNotWhenTheyWereRead()
{
    PtyPair board;
    QVERIFY(board.isValid());
    const int program = ::open(qPrintable(board.devicePath()), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(program >= 0);
    const auto closeProgram = qScopeGuard([program] { ::close(program); });
    termios raw{};
    QVERIFY(tcgetattr(program, &raw) == 0);
    cfmakeraw(&raw);
    QVERIFY(tcsetattr(program, TCSANOW, &raw) == 0);
    FrameWatcher watcher(board);

    const QByteArray first = QByteArray::fromHex(frameHex(1, 0x55).toLatin1());
    const QByteArray second = QByteArray::fromHex(frameHex(2, 0x55).toLatin1());
    QCOMPARE(::write(program, first.data(), first.size()), first.size());
    // The thread that reads the frames is held up, as a busy machine holds
    // up a window's thread, while the second frame is still to come.
    QThread::msleep(300);
    const qint64 secondWritten = steadyClockNs();
    QCOMPARE(::write(program, second.data(), second.size()), second.size());
    QUICK_TRY_COMPARE(watcher.frames(), (QStringList{frameHex(1, 0x55), frameHex(2, 0x55)}));

    const QList<qint64> arrivals = watcher.arrivalsNs();
    QCOMPARE(arrivals.size(), 2);
    qInfo("frames seen %.3f s apart, written 0.300 s or more apart",
          double(arrivals[1] - arrivals[0]) / 1e9);
    QVERIFY2(arrivals[0] < secondWritten, "the first frame was seen only when it was read");
    QVERIFY2(arrivals[1] >= secondWritten, "the second frame was seen before it was written");
}

QTEST_GUILESS_MAIN(TstSupportFrameWatcher)
#include "tst_support_frame_watcher.moc"
