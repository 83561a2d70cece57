// SPDX-License-Identifier: MIT
#include "frame/check.h"
#include "frame/pacing.h"
#include "receive_view/receive_view.h"
#include "support/frame_watcher.h"
#include "support/panel_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <limits>

namespace {

// The frames of one scan pass with the given command, as the board sees them.
QStringList scanPass(int fromChannel, int command)
{
    QStringList frames;
    for (int channel = fromChannel; channel <= frame::kChannelCount; ++channel) {
        const int check = command == 0x12 ? 0x77 : (channel ^ command);
        frames << QString::asprintf("aaaa%02x%02x%02x", channel, command, check);
    }
    return frames;
}

} // namespace

class TstWindowScan : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void scanSendsSeventeenFramesAndReturnsToIdle();
    void boxClickedDuringAWaitIsSentAtTheNextStep();
    void boxClickedAfterChannel00IsSentAtOnceAndAgain();
    void boxClickedDuringTheLastWaitAddsOneStep();
    void secondScanClickAddsAWholePass();
    void typedCommandIsCarriedThroughTheScan_data();
    void typedCommandIsCarriedThroughTheScan();
    void refusedFrameDoesNotStopTheScan();
    void answersPileUpDuringTheScan();
    void closingTheWindowEndsTheScan();
    void boardUnpluggedMidScanIsReported();

    void delayReplacesOutOfRangeTimes_data();
    void delayReplacesOutOfRangeTimes();
    void delayProcessesEventsAtLeastOnce();

  private:
    std::unique_ptr<Panel> panel;
    std::unique_ptr<FrameWatcher> watcher;
    window::Form1& w() { return *panel->window; }
};

void TstWindowScan::init()
{
    panel = std::make_unique<Panel>();
    QVERIFY(panel->startQuick());
    watcher = std::make_unique<FrameWatcher>(panel->board);
}

void TstWindowScan::cleanup()
{
    watcher.reset();
    panel.reset();
}

void TstWindowScan::scanSendsSeventeenFramesAndReturnsToIdle()
{
    // The one scan at the board's own pace.
    w().setScanStep(frame::kFrameGapSeconds);
    w().Command3->click();
    watcher->drain();
    QCOMPARE(watcher->frames(), scanPass(0, 0x55));
    QCOMPARE(w().iScanChannel, 0);
    QCOMPARE(w().iScanCount, -1);
    QCOMPARE(w().iScanStep, 1);
    QCOMPARE(w().Text3->text(), "10");
    QCOMPARE(w().Text5->text(), "45");

    // Each frame is followed by a wait of at least 0.2 s (a lower bound only;
    // the board's side reads each frame a little late, by however much).
    const auto arrivals = watcher->arrivalsNs();
    QCOMPARE(arrivals.size(), 17);
    QVERIFY(arrivals.last() - arrivals.first() >= qint64(16 * 0.2e9) - 20'000'000);
}

void TstWindowScan::boxClickedDuringAWaitIsSentAtTheNextStep()
{
    watcher->onFrame(frameHex(7, 0x55), [this] {
        w().channelBox(5)->click();
        QCOMPARE(w().iScanStep, 0);
        QVERIFY(w().channelBox(5)->isEnabled());
    });
    w().Command3->click();
    watcher->drain();
    const QStringList expected =
        scanPass(0, 0x55).mid(0, 8) + QStringList{frameHex(5, 0xAA)} + scanPass(8, 0xAA);
    QCOMPARE(watcher->frames(), expected);
    QCOMPARE(watcher->frames().at(9), "aaaa08aaa2");
}

void TstWindowScan::boxClickedAfterChannel00IsSentAtOnceAndAgain()
{
    w().Text7->setText("earlier");
    watcher->onFrame(frameHex(0, 0x55), [this] {
        w().channelBox(1)->click();
        QVERIFY(w().Text7->isEmpty());
    });
    w().Command3->click();
    watcher->drain();
    const QStringList expected =
        QStringList{frameHex(0, 0x55), frameHex(1, 0xAA), frameHex(1, 0xAA)} + scanPass(1, 0xAA);
    QCOMPARE(watcher->frames(), expected);
}

void TstWindowScan::boxClickedDuringTheLastWaitAddsOneStep()
{
    watcher->onFrame(frameHex(16, 0x55), [this] { w().channelBox(5)->click(); });
    w().Command3->click();
    watcher->drain();
    QCOMPARE(watcher->frames(), scanPass(0, 0x55) + QStringList{frameHex(5, 0xAA)});
    QCOMPARE(w().iScanCount, -1);
}

void TstWindowScan::secondScanClickAddsAWholePass()
{
    watcher->onFrame(frameHex(6, 0x55), [this] { w().Command3->click(); });
    w().Command3->click();
    watcher->drain();
    QCOMPARE(watcher->frames().size(), 34);
    QCOMPARE(watcher->frames(), scanPass(0, 0x55) + scanPass(0, 0x55));
    QCOMPARE(w().iScanChannel, 0);
    QCOMPARE(w().iScanCount, -1);
}

void TstWindowScan::typedCommandIsCarriedThroughTheScan_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("commandByte");
    QTest::newRow("66 gets its check byte") << "66" << 0x66;
    QTest::newRow("upper-case AA") << "AA" << 0xAA;
    QTest::newRow("unknown command sends the check field as it stands") << "12" << 0x12;
}

void TstWindowScan::typedCommandIsCarriedThroughTheScan()
{
    QFETCH(QString, command);
    QFETCH(int, commandByte);
    w().Text4->setText(command);
    w().Text5->setText("77");
    w().Command3->click();
    watcher->drain();
    QCOMPARE(watcher->frames(), scanPass(0, commandByte));
    QCOMPARE(w().Text4->text(), command);
}

void TstWindowScan::refusedFrameDoesNotStopTheScan()
{
    // No check byte has been computed yet and the command has none of its own.
    w().Text4->setText("12");
    w().Text5->clear();
    QString messageDuringFirstWait;
    QTimer::singleShot(0, &w(), [&] {
        messageDuringFirstWait = w().frameMessage();
        w().Text5->setText("77");
    });
    w().Command3->click();
    watcher->drain();
    QCOMPARE(messageDuringFirstWait, "check byte is empty — frame not sent");
    QCOMPARE(watcher->frames(), scanPass(1, 0x12));
    QCOMPARE(w().frameMessage(), QString());
}

void TstWindowScan::answersPileUpDuringTheScan()
{
    watcher->onFrame(frameHex(3, 0x55),
                     [this] { panel->board.write(QByteArray::fromHex("aaaa035556")); });
    w().Command3->click();
    QCOMPARE(w().Text7->text(), "AA  AA  3  55  56");
}

void TstWindowScan::closingTheWindowEndsTheScan()
{
    w().show();
    watcher->onFrame(frameHex(7, 0x55), [this] { w().close(); });
    w().Command3->click();
    watcher->drain();
    // Nothing goes out after the close, and the click handler has returned.
    QCOMPARE(watcher->frames(), scanPass(0, 0x55).mid(0, 8));
    QCOMPARE(panel->board.strayBytes(), QByteArray());
    QCOMPARE(w().iScanChannel, 0);
}

void TstWindowScan::boardUnpluggedMidScanIsReported()
{
    watcher->onFrame(frameHex(3, 0x55), [this] { panel->board.closeMaster(); });
    w().Command3->click();
    // The scan runs to its end without a line; every later step says why nothing went.
    QCOMPARE(watcher->frames(), scanPass(0, 0x55).mid(0, 4));
    QVERIFY(!w().port().portOpen());
    QVERIFY2(w().frameMessage().contains(u"lost") && w().frameMessage().endsWith(u"frame not sent"),
             qPrintable(w().frameMessage()));
    QCOMPARE(w().iScanChannel, 0);
    QCOMPARE(w().iScanCount, -1);
}

void TstWindowScan::delayReplacesOutOfRangeTimes_data()
{
    QTest::addColumn<float>("given");
    QTest::addColumn<float>("kept");
    QTest::newRow("0.005") << 0.005f << 3.0f;
    QTest::newRow("0") << 0.0f << 3.0f;
    QTest::newRow("negative") << -1.0f << 3.0f;
    QTest::newRow("0.01 is accepted") << 0.01f << 0.01f;
    QTest::newRow("0.2") << 0.2f << 0.2f;
    QTest::newRow("300 is accepted") << 300.0f << 300.0f;
    QTest::newRow("300.5") << 300.5f << 3.0f;
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 3.0f;
    QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << 3.0f;
}

void TstWindowScan::delayReplacesOutOfRangeTimes()
{
    QFETCH(float, given);
    QFETCH(float, kept);
    // Long waits are cut short by closing the window, which ends every wait.
    if (kept > 0.5f)
        QTimer::singleShot(20, &w(), [this] { w().close(); });
    QElapsedTimer clock;
    clock.start();
    float rTime = given;
    w().delay(rTime);
    QCOMPARE(rTime, kept);
    if (kept < 0.5f)
        QVERIFY(clock.nsecsElapsed() >= qint64(double(kept) * 1e9));
}

void TstWindowScan::delayProcessesEventsAtLeastOnce()
{
    bool ran = false;
    QMetaObject::invokeMethod(
        this, [&] { ran = true; }, Qt::QueuedConnection);
    float rTime = 0.01f;
    w().delay(rTime);
    QVERIFY(ran);
}

QTEST_MAIN(TstWindowScan)
#include "tst_window_scan.moc"
