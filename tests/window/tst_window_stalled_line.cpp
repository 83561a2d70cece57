// SPDX-License-Identifier: MIT
#include "support/panel_fixture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// The board stops reading: a click must neither cut a frame nor end the session.
//
// How long a click's frame waits for room before it is given up: shorter
// than the program's own wait, so the test does not sit through it.
constexpr int kClickRoomWaitMs = 100;
// The same wait around a scan: a scan step waits far less than a click, and
// one that waited this long would show as one long silence of the window.
constexpr int kRoomWaitMs = 800;

class TstWindowStalledLine : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void clickOnAStalledLineSendsNothingAndKeepsThePort();
    void scanOnAStalledLineKeepsTheWindowAnswering_data();
    void scanOnAStalledLineKeepsTheWindowAnswering();
};

void TstWindowStalledLine::clickOnAStalledLineSendsNothingAndKeepsThePort()
{
    Panel panel;
    QVERIFY(panel.board.isValid());
    QVERIFY2(panel.start(), qPrintable(panel.window->startupError()));
    window::Form1& w = *panel.window;
    w.port().setRoomWaitMs(kClickRoomWaitMs);
    const qsizetype filled = panel.board.fillUntilBlocked();
    QVERIFY(filled > 0);

    w.channelBox(5)->click();
    QCOMPARE(w.frameMessage(), QStringLiteral("The line on %1 is not taking bytes — frame not sent")
                                   .arg(panel.board.devicePath()));
    QVERIFY(w.port().portOpen());
    const QByteArray line = panel.board.drain();
    QCOMPARE(line.size(), filled);
    QCOMPARE(line.count(char(0xAA)), 0);

    // The board reads again: the next click goes out whole.
    w.channelBox(6)->click();
    QCOMPARE(panel.board.read(5).toHex(), QByteArray("aaaa06aaac"));
    QVERIFY(w.frameMessage().isEmpty());
}

void TstWindowStalledLine::scanOnAStalledLineKeepsTheWindowAnswering_data()
{
    // After how many milliseconds of the scan the board reads again; -1:
    // never. The first step finds the line stalled only after the scan's
    // wait for room, so a board that reads again within that wait does so
    // while the scan still has 16 steps of kQuickScanStep to go.
    QTest::addColumn<int>("drainAfterMs");
    QTest::newRow("stalled for the whole scan") << -1;
    QTest::newRow("the board reads again during the scan") << 50;
}

void TstWindowStalledLine::scanOnAStalledLineKeepsTheWindowAnswering()
{
    QFETCH(int, drainAfterMs);
    Panel panel;
    QVERIFY2(panel.startQuick(), qPrintable(panel.window->startupError()));
    window::Form1& w = *panel.window;
    w.port().setRoomWaitMs(kRoomWaitMs);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const qsizetype filled = panel.board.fillUntilBlocked();
    QVERIFY(filled > 0);

    // A timer due every 20 ms shows how long the window went unanswered.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longestUnanswered = 0;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestUnanswered = std::max(longestUnanswered, clock.elapsed() - last);
        last = clock.elapsed();
    });
    QByteArray drained;
    if (drainAfterMs >= 0)
        QTimer::singleShot(drainAfterMs, &w, [&] { drained = panel.board.drain(); });
    tick.start();
    last = clock.elapsed();
    w.Command3->click(); // returns when the scan has ended
    tick.stop();
    const qint64 scanMs = clock.elapsed();
    qInfo("scan on a stalled line: %lld ms, window unanswered for at most %lld ms", scanMs,
          longestUnanswered);
    QVERIFY2(longestUnanswered < kRoomWaitMs / 2,
             qPrintable(QStringLiteral("the window went %1 ms unanswered").arg(longestUnanswered)));
    QCOMPARE(w.iScanCount, qint16(-1));
    QVERIFY(w.port().portOpen());

    QByteArray line = drained + panel.board.drain();
    // Not one frame was cut: what went out after the filler is whole frames.
    const QByteArray frames = line.mid(filled);
    QCOMPARE(line.left(filled).count(char(0xAA)), 0);
    QCOMPARE(frames.size() % 5, 0);
    if (drainAfterMs < 0) {
        QCOMPARE(frames, QByteArray());
        QVERIFY2(w.frameMessage().contains(u"not taking bytes"), qPrintable(w.frameMessage()));
    } else {
        // Once the board reads again, the steps that follow go out, ending with channel 10.
        QVERIFY2(frames.size() >= 5, "no step went out after the line took bytes again");
        QCOMPARE(frames.right(5).toHex(), QByteArray("aaaa105545"));
    }
}

QTEST_MAIN(TstWindowStalledLine)
#include "tst_window_stalled_line.moc"
