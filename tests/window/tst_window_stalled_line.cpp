// SPDX-License-Identifier: MIT
#include "support/panel_fixture.h"

#include <QCheckBox>
#include <QTest>

// The board stops reading: a click must neither cut a frame nor end the session.
class TstWindowStalledLine : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void clickOnAStalledLineSendsNothingAndKeepsThePort();
};

void TstWindowStalledLine::clickOnAStalledLineSendsNothingAndKeepsThePort()
{
    Panel panel;
    QVERIFY(panel.board.isValid());
    QVERIFY2(panel.start(), qPrintable(panel.window->startupError()));
    Form1& w = *panel.window;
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

QTEST_MAIN(TstWindowStalledLine)
#include "tst_window_stalled_line.moc"
