// SPDX-License-Identifier: MIT
// Channel boxes worked by hand on the shown window: mouse clicks, Tab and
// Space go through the window as the user's would.

#include "frame/check.h"
#include "support/frame_watcher.h"
#include "support/panel_fixture.h"
#include "support/quick_try.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// Works the channel boxes of a shown window with mouse and keyboard, and checks three things
// together: which boxes are ticked, which one has the focus, and which frames reach the board.
// Each test row gets a fresh Panel and a FrameWatcher on its board from init(), and cleanup()
// takes both down. Some tests act from inside the watcher's callbacks, so that a click or key
// falls in the wait after a chosen scan frame. Others close the board's end of the line to see the
// boxes go back.
class TstWindowBoxKeys : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void spaceSwitchesTheBoxThatHasTheFocus_data();
    void spaceSwitchesTheBoxThatHasTheFocus();
    void spaceDuringAScanWaitSwitchesTheSameBox();
    void boxOfAFrameNotSentGoesBack_data();
    void boxOfAFrameNotSentGoesBack();
    void boxHeldForTheScanStaysTicked();
    void boxHeldForTheScanGoesBackWhenItsStepFails();

  private:
    window::Form1& w() { return *panel->window; }
    // Sent to the window and not to a box, so Qt hands the key to whichever widget has the focus.
    // That is what these tests are about.
    void press(Qt::Key key) { QTest::keyClick(w().windowHandle(), key); }
    void loseThePort();
    QList<int> tickedChannels() const;

    std::unique_ptr<Panel> panel;
    // Built on panel->board, so it has to go before the panel. Being declared after it gives that
    // order on destruction too.
    std::unique_ptr<FrameWatcher> watcher;
};

void TstWindowBoxKeys::init()
{
    panel = std::make_unique<Panel>();
    QVERIFY(panel->board.isValid());
    QVERIFY2(panel->startQuick(), qPrintable(w().startupError()));
    w().show();
    w().activateWindow();
    // Focus and key presses only work as expected in an active window, so each test waits for that
    // first.
    QVERIFY(QTest::qWaitForWindowActive(&w()));
    watcher = std::make_unique<FrameWatcher>(panel->board);
}

void TstWindowBoxKeys::cleanup()
{
    watcher.reset();
    panel.reset();
}

void TstWindowBoxKeys::loseThePort()
{
    panel->board.closeMaster();
    // The window learns of the loss through its event loop. Waiting here makes sure that the next
    // click meets a port already closed.
    QUICK_TRY_VERIFY(!w().port().portOpen());
}

QList<int> TstWindowBoxKeys::tickedChannels() const
{
    QList<int> ticked;
    for (int channel = 1; channel <= frame::kChannelCount; ++channel) {
        // Goes through the panel because w() is not const. Channels count from 1.
        if (panel->window->channelBox(channel)->isChecked())
            ticked << channel;
    }
    return ticked;
}

void TstWindowBoxKeys::spaceSwitchesTheBoxThatHasTheFocus_data()
{
    QTest::addColumn<bool>("byTab");
    QTest::addColumn<bool>("portLost");
    QTest::newRow("box 5 clicked, then Space three times") << false << false;
    QTest::newRow("box 5 reached with Tab, then Space four times") << true << false;
    QTest::newRow("box 5 clicked on a lost port, then Space three times") << false << true;
    QTest::newRow("box 5 reached with Tab on a lost port, then Space four times") << true << true;
}

void TstWindowBoxKeys::spaceSwitchesTheBoxThatHasTheFocus()
{
    QFETCH(bool, byTab);
    QFETCH(bool, portLost);
    if (portLost)
        loseThePort();
    QCheckBox* box = w().channelBox(5);

    // Four switches of box 5 in all: on, off, on, off.
    int presses = 3;
    if (byTab) {
        // Starting from box 4, one Tab must land on box 5. This moves the focus without switching
        // anything, so all four switches are left to Space, while a click already makes the first
        // one.
        w().channelBox(4)->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box);
        presses = 4;
    } else {
        QTest::mouseClick(box, Qt::LeftButton);
        // On a lost port the click's frame can't be sent, so the box is clear again as soon as the
        // click returns.
        const QList<int> afterClick = portLost ? QList<int>{} : QList<int>{5};
        QCOMPARE(tickedChannels(), afterClick);
        QCOMPARE(QApplication::focusWidget(), box);
    }
    for (int i = 0; i < presses; ++i) {
        press(Qt::Key_Space);
        QCOMPARE(QApplication::focusWidget(), box);
        // The last press always leaves the box off, so an even number of presses still to come,
        // this one included, means on. With 3 presses after a click that gives off, on, off; with
        // 4 after Tab it gives on, off, on, off.
        const bool on = !portLost && (presses - i) % 2 == 0;
        QCOMPARE(tickedChannels(), on ? QList<int>{5} : QList<int>{});
        // A box disabled while its frame is under way would lose the keyboard focus, and the next
        // Space would miss it.
        QVERIFY(box->isEnabled());
    }

    if (portLost) {
        QVERIFY2(w().frameMessage().endsWith(u"frame not sent"), qPrintable(w().frameMessage()));
        return;
    }
    // A ticked box sends 0xAA and a cleared one 0x55.
    const QStringList switched = {frameHex(5, 0xAA), frameHex(5, 0x55), frameHex(5, 0xAA),
                                  frameHex(5, 0x55)};
    // Waits for the number of frames first, then compares their content and order.
    QUICK_TRY_COMPARE(watcher->frames().size(), switched.size());
    QCOMPARE(watcher->frames(), switched);
}

void TstWindowBoxKeys::spaceDuringAScanWaitSwitchesTheSameBox()
{
    // During the wait after channel 02 box 5 is clicked; Space is pressed in
    // each of the next two waits. Each frame goes out at the scan's next step.
    QCheckBox* box = w().channelBox(5);
    QList<bool> focusKept;
    watcher->onFrame(frameHex(2, 0x55), [&] {
        QTest::mouseClick(box, Qt::LeftButton);
        focusKept << (QApplication::focusWidget() == box);
        // Each callback is set up only after the switch that causes its frame, so every Space
        // falls in the wait that follows the previous switch's frame.
        watcher->onFrame(frameHex(5, 0xAA), [&] {
            press(Qt::Key_Space);
            focusKept << (QApplication::focusWidget() == box);
            watcher->onFrame(frameHex(5, 0x55), [&] {
                press(Qt::Key_Space);
                focusKept << (QApplication::focusWidget() == box);
            });
        });
    });
    QTest::mouseClick(w().Command3, Qt::LeftButton);
    watcher->drain();

    // The scan has sent channels 0 to 2 when the box's three frames cut in. It then resumes at
    // channel 3 and leaves no channel out, so channel 5 comes round once more.
    QStringList expected = {frameHex(0, 0x55), frameHex(1, 0x55), frameHex(2, 0x55),
                            frameHex(5, 0xAA), frameHex(5, 0x55), frameHex(5, 0xAA)};
    // The scan goes on with the command the box wrote last.
    for (int channel = 3; channel <= frame::kChannelCount; ++channel)
        expected << frameHex(channel, 0xAA);
    QCOMPARE(watcher->frames(), expected);
    QCOMPARE(focusKept, (QList<bool>{true, true, true}));
    QCOMPARE(QApplication::focusWidget(), box);
    // The scan sends 0xAA to other channels as well, but their boxes stay clear: only the user's
    // own switch ticks a box.
    QCOMPARE(tickedChannels(), QList<int>{5});
}

void TstWindowBoxKeys::boxOfAFrameNotSentGoesBack_data()
{
    QTest::addColumn<bool>("tickedBefore");
    QTest::newRow("ticking box 3 on a lost port leaves it cleared") << false;
    QTest::newRow("clearing box 3 on a lost port leaves it ticked") << true;
}

void TstWindowBoxKeys::boxOfAFrameNotSentGoesBack()
{
    QFETCH(bool, tickedBefore);
    QCheckBox* box = w().channelBox(3);
    if (tickedBefore) {
        QTest::mouseClick(box, Qt::LeftButton);
        // The first frame has to arrive before the port is lost, so that the box starts out ticked
        // with nothing still waiting.
        QUICK_TRY_COMPARE(watcher->frames(), QStringList{frameHex(3, 0xAA)});
    }
    loseThePort();

    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(box->isChecked(), tickedBefore);
    QVERIFY(box->isEnabled());
    // The message stays: it says why the box did not switch.
    QVERIFY2(w().frameMessage().contains(u"lost") && w().frameMessage().endsWith(u"frame not sent"),
             qPrintable(w().frameMessage()));
    QVERIFY(w().findChild<QLabel*>(QStringLiteral("frameMessage"))->isVisible());
}

void TstWindowBoxKeys::boxHeldForTheScanStaysTicked()
{
    QCheckBox* box = w().channelBox(3);
    bool tickedWhileHeld = false;
    watcher->onFrame(frameHex(6, 0x55), [&] {
        QTest::mouseClick(box, Qt::LeftButton);
        // Read inside the callback, while the frame still waits for the scan's next step, to show
        // that the tick does not wait for the sending.
        tickedWhileHeld = box->isChecked();
    });
    QTest::mouseClick(w().Command3, Qt::LeftButton);
    watcher->drain();

    QVERIFY(tickedWhileHeld);
    // Channels 0 to 6 fill places 0 to 6 of the list, so the held frame is at 7 and the scan's
    // channel 7 at 8. That one carries 0xAA, the command the box wrote last.
    QCOMPARE(watcher->frames().mid(7, 2), (QStringList{frameHex(3, 0xAA), frameHex(7, 0xAA)}));
    QCOMPARE(tickedChannels(), QList<int>{3});
}

void TstWindowBoxKeys::boxHeldForTheScanGoesBackWhenItsStepFails()
{
    QCheckBox* box = w().channelBox(3);
    bool tickedWhileHeld = false;
    watcher->onFrame(frameHex(6, 0x55), [&] {
        QTest::mouseClick(box, Qt::LeftButton);
        tickedWhileHeld = box->isChecked();
        // Closed after the box was ticked but before its frame could leave, so it is the scan's
        // step that fails and not the click.
        panel->board.closeMaster();
    });
    QTest::mouseClick(w().Command3, Qt::LeftButton);

    QVERIFY(tickedWhileHeld);
    // Only the scan's frames for channels 0 to 6 got out; neither the held frame nor channel 7
    // followed.
    QCOMPARE(watcher->frames().size(), 7);
    QCOMPARE(tickedChannels(), QList<int>{});
    QVERIFY2(w().frameMessage().endsWith(u"frame not sent"), qPrintable(w().frameMessage()));
}

// Widgets need a full QApplication, unlike tests that get by with a guiless main.
QTEST_MAIN(TstWindowBoxKeys)
#include "tst_window_box_keys.moc"
