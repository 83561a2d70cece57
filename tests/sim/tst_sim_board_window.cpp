// SPDX-License-Identifier: MIT
#include "language/language.h"
#include "sim/board_window.h"
#include "support/han_text.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

// Drives the board's window directly, without a board process or a line. The tests call
// showRelays() and showLine(), then look up labels by object name and check their text and
// properties, so those object names are part of what the window must keep.
class TstSimBoardWindow : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void lampsFollowRelays();
    void lineShowsWarningWhenItDoesNotSuit();
    void windowSpeaksChineseWhenAsked();
};

void TstSimBoardWindow::lampsFollowRelays()
{
    sim::BoardWindow window;
    std::bitset<frame::kChannelCount> relays;
    // Bit 0 is relay 1, so bits 0, 4 and 15 light lamps 1, 5 and 16. The second call clears bit 0,
    // which shows that a lamp also goes out again and leaves 5 and 16 lit.
    relays.set(0).set(4).set(15);
    window.showRelays(relays);
    relays.reset(0);
    window.showRelays(relays);

    for (int relay = 1; relay <= frame::kChannelCount; ++relay) {
        auto* lamp = window.findChild<QLabel*>(QStringLiteral("relay%1").arg(relay));
        QVERIFY(lamp);
        QCOMPARE(lamp->text(), QString::number(relay));
        // A label without the property would read as false, so the two lit lamps are what prove
        // that it is being set.
        QCOMPARE(lamp->property("lit").toBool(), relay == 5 || relay == 16);
    }
}

void TstSimBoardWindow::lineShowsWarningWhenItDoesNotSuit()
{
    sim::BoardWindow window;
    auto* line = window.findChild<QLabel*>(QStringLiteral("lineSettings"));
    QVERIFY(line);

    window.showLine(sim::LineReading{9600, sim::LineReading::Parity::EvenOrNone, false});
    QVERIFY2(line->text().startsWith(QStringLiteral("line is 9600 baud")),
             qPrintable(line->text()));

    // The same label has to drop the warning once the line suits the board, leaving the bare
    // description.
    window.showLine(sim::LineReading{2400, sim::LineReading::Parity::Odd, false});
    QCOMPARE(line->text(), QStringLiteral("2400 baud, odd parity, 1 stop bit"));
}

void TstSimBoardWindow::windowSpeaksChineseWhenAsked()
{
    // The translations are installed before the window is built, so texts set in its constructor
    // are covered as well. Being declared first, they also outlive the window.
    language::Translations chinese(QLocale(QLocale::Chinese, QLocale::China));
    chinese.install();
    sim::BoardWindow window;
    QVERIFY2(containsHan(window.windowTitle()), qPrintable(window.windowTitle()));
    auto* line = window.findChild<QLabel*>(QStringLiteral("lineSettings"));
    QVERIFY(line);
    window.showLine(sim::LineReading{9600, sim::LineReading::Parity::EvenOrNone, false});
    // The sentence is translated, but the baud rate must still appear in it as plain digits.
    QVERIFY2(containsHan(line->text()) && line->text().contains(u"9600"), qPrintable(line->text()));
}

// Widgets need a full QApplication, so the guiless main will not do here.
QTEST_MAIN(TstSimBoardWindow)
#include "tst_sim_board_window.moc"
