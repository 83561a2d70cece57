// SPDX-License-Identifier: MIT
#include "receive_view/receive_view.h"
#include "support/receive_checks.h"

#include <QScrollBar>
#include <QTest>

using receive_view::ReceiveView;

namespace {

// Five entries, each with its separator in front, 19 characters in all, so blocks can be appended
// one after another to a text that is not empty.
const QString kBlock = QStringLiteral("  AA  AA  5  AA  AF");

} // namespace

// Appends are painted a frame at a time, yet whatever was appended last is always painted.
class TstReceiveViewPainting : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void lastAppendIsPainted_data();
    void lastAppendIsPainted();
    void textSetWhilePaintsAreHeldIsPainted();
    void scrollBarShownAsNeededComesWithTheText();

  private:
    std::unique_ptr<ReceiveView> view_;
};

void TstReceiveViewPainting::init()
{
    view_ = std::make_unique<ReceiveView>();
    view_->resize(200, 120);
    view_->setText(QStringLiteral("AA"));
    view_->show();
    // The window must be on screen before a test starts, as a hidden one is not painted.
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
}

void TstReceiveViewPainting::cleanup()
{
    view_.reset();
}

void TstReceiveViewPainting::lastAppendIsPainted_data()
{
    QTest::addColumn<int>("appends");
    QTest::addColumn<bool>("eventsBetween");

    QTest::newRow("one append") << 1 << false;
    QTest::newRow("two appends at once") << 2 << false;
    QTest::newRow("a burst at once") << 500 << false;
    // With events handled in between, paints can fall among the appends; without them the whole
    // burst is over before the event loop runs again.
    QTest::newRow("a burst with events between") << 500 << true;
}

void TstReceiveViewPainting::lastAppendIsPainted()
{
    QFETCH(int, appends);
    QFETCH(bool, eventsBetween);
    ReceiveView& view = *view_;
    // Set up before the first append, so that no paint the appends cause is missed.
    PaintWatch watch(view);
    for (int i = 0; i < appends; ++i) {
        view.append(kBlock);
        if (eventsBetween)
            QCoreApplication::processEvents();
    }
    // For 500 appends this is 2 + 500 * 19 = 9502.
    const qsizetype length = QStringLiteral("AA").size() + appends * kBlock.size();
    QCOMPARE(view.length(), length);
    QVERIFY(view.isShowingEnd());
    // Painting happens later, from the event loop, so the check is repeated until the last length
    // shows up or time runs out.
    QTRY_COMPARE(watch.paintedLength, length);
}

void TstReceiveViewPainting::textSetWhilePaintsAreHeldIsPainted()
{
    ReceiveView& view = *view_;
    PaintWatch watch(view);
    for (int i = 0; i < 3; ++i)
        view.append(kBlock);
    // The new text is shorter than what the appends left, 1 character against 2 + 3 * 19 = 59, and
    // a paint still to come must show the new one.
    view.setText(QStringLiteral("5"));
    QTRY_COMPARE(watch.paintedLength, 1);
    view.append(kBlock);
    view.append(kBlock);
    view.clear();
    // Clearing straight after two appends must be painted too, although nothing is left to draw.
    QTRY_COMPARE(watch.paintedLength, 0);
}

void TstReceiveViewPainting::scrollBarShownAsNeededComesWithTheText()
{
    ReceiveView& view = *view_;
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The two letters set in init fit the view, so the bar has to go away first; its return then
    // comes from the appends alone.
    QTRY_VERIFY(!view.verticalScrollBar()->isVisible());
    for (int i = 0; i < 200; ++i)
        view.append(kBlock);
    QTRY_VERIFY(view.verticalScrollBar()->isVisible());
    view.clear();
    QTRY_VERIFY(!view.verticalScrollBar()->isVisible());
}

QTEST_MAIN(TstReceiveViewPainting)
#include "tst_receive_view_painting.moc"
