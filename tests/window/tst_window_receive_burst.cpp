// SPDX-License-Identifier: MIT
#include "receive_view/receive_view.h"
#include "support/panel_fixture.h"
#include "support/quick_try.h"
#include "support/receive_checks.h"

#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <unistd.h>

using receive_view::ReceiveView;

namespace {

// Writes bytes on the board's end as fast as the line takes them, from inside the event
// loop, so the panel reads them while they are still being written.
class BoardFeeder
{
  public:
    BoardFeeder(PtyPair& board, const QByteArray& bytes)
        : board_(board), bytes_(bytes), notifier_(board.masterFd(), QSocketNotifier::Write)
    {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { feed(); });
    }

    bool done() const { return written_ == bytes_.size(); }

  private:
    void feed()
    {
        const ssize_t n =
            ::write(board_.masterFd(), bytes_.constData() + written_, bytes_.size() - written_);
        if (n > 0)
            written_ += n;
        if (done())
            notifier_.setEnabled(false);
    }

    PtyPair& board_;
    QByteArray bytes_;
    qsizetype written_ = 0;
    QSocketNotifier notifier_;
};

} // namespace

// Bytes that arrive in a burst, far faster than the screen shows frames, are all shown in
// order, and the receive area is painted once more after the last of them is appended.
class TstWindowReceiveBurst : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void burstIsShownWholeAndPainted_data();
    void burstIsShownWholeAndPainted();
    void clearingAfterABurstIsPainted();

  private:
    std::unique_ptr<Panel> panel;
    window::Form1& w() { return *panel->window; }
};

void TstWindowReceiveBurst::init()
{
    panel = std::make_unique<Panel>();
    QVERIFY(panel->board.isValid());
    QVERIFY2(panel->start(), qPrintable(w().startupError()));
    w().show();
    QVERIFY(QTest::qWaitForWindowExposed(&w()));
}

void TstWindowReceiveBurst::cleanup()
{
    panel.reset();
}

void TstWindowReceiveBurst::burstIsShownWholeAndPainted_data()
{
    QTest::addColumn<int>("byteCount");
    QTest::addColumn<QString>("typedBefore");

    QTest::newRow("one block") << 5 << QString();
    QTest::newRow("two blocks") << 10 << QString();
    QTest::newRow("a reply after typed text") << 5 << QStringLiteral("typed");
    QTest::newRow("more than the port buffers at once") << 2000 << QString();
    QTest::newRow("a long burst") << 20000 << QString();
    QTest::newRow("a long burst after typed text") << 20000 << QStringLiteral("typed");
}

void TstWindowReceiveBurst::burstIsShownWholeAndPainted()
{
    QFETCH(int, byteCount);
    QFETCH(QString, typedBefore);
    ReceiveView& area = *w().Text7;
    area.setText(typedBefore);
    PaintWatch watch(area);
    const QByteArray bytes = randomBytes(byteCount, static_cast<quint32>(byteCount));
    const QString expected = typedBefore.isEmpty() ? expectedEntries(bytes)
                                                   : typedBefore + "  " + expectedEntries(bytes);

    BoardFeeder feeder(panel->board, bytes);
    QUICK_TRY_COMPARE_WITH_TIMEOUT(area.length(), expected.size(), 60000);
    QVERIFY(feeder.done());
    QCOMPARE(area.text(), expected);
    QCOMPARE(w().port().InBufferCount(), 0);
    QVERIFY(area.isShowingEnd());
    // The last append is painted, however many came before it in the same frame.
    QUICK_TRY_COMPARE(watch.paintedLength, expected.size());
}

void TstWindowReceiveBurst::clearingAfterABurstIsPainted()
{
    ReceiveView& area = *w().Text7;
    PaintWatch watch(area);
    const QByteArray bytes = randomBytes(4000, 7);
    BoardFeeder feeder(panel->board, bytes);
    QUICK_TRY_COMPARE_WITH_TIMEOUT(area.length(), expectedEntries(bytes).size(), 60000);

    w().Command2->click();
    QVERIFY(area.isEmpty());
    QUICK_TRY_COMPARE(watch.paintedLength, 0);
    QCOMPARE(area.text(), QString());
}

QTEST_MAIN(TstWindowReceiveBurst)
#include "tst_window_receive_burst.moc"
