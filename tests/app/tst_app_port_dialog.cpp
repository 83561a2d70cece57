// SPDX-License-Identifier: MIT
// The port chooser, at start-up and through Ctrl+P, driven by keys and
// clicks on the shown dialog: what the user types or picks is what opens,
// Return does what the user just did, every open starts clean, and the
// dialog never holds up an online scan.

#include "app/startup_failure.h"
#include "frame/check.h"
#include "receive_view/receive_view.h"
#include "serial/port_holder.h"
#include "serial/port_memory.h"
#include "sim/device_link.h"
#include "support/earlier_user.h"
#include "support/frame_watcher.h"
#include "support/idle_processes.h"
#include "support/panel_fixture.h"
#include "window/port_chooser.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <functional>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Each test builds a Form1 or a PortChooser in this process on pseudo-terminals and judges it by
// the lines that receive bytes, the port remembered and the text shown. A start-up chooser blocks
// its caller, so whenChooserShows is armed beforehand and acts from a polling timer inside the
// dialog's event loop. The Ctrl+P tests arm the same helper and then wait for its effects. The
// remembered port outlives a single test, so it is cleared before each row.
class TstAppPortDialog : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void init();
    void whatTheUserDidIsWhatOpens_data();
    void whatTheUserDidIsWhatOpens();
    void everyOpenStartsClean_data();
    void everyOpenStartsClean();
    void dialogNeverHoldsOrStopsAScan_data();
    void dialogNeverHoldsOrStopsAScan();
    void portsShowAtOnceAndTheirHoldersWhenFound();
    void portLineIsTheWayIn_data();
    void portLineIsTheWayIn();
    void dialogSpeaksOfTheWindowAndFitsTheScreen_data();
    void dialogSpeaksOfTheWindowAndFitsTheScreen();
};

namespace {

// The port chooser on screen, or null.
window::PortChooser* shownChooser()
{
    // A chooser that exists but is hidden is passed over, so null also tells the tests that the
    // dialog has closed.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (auto* chooser = qobject_cast<window::PortChooser*>(window);
            chooser && chooser->isVisible())
            return chooser;
    }
    return nullptr;
}

// Runs action on the port chooser once it is shown and has the focus.
void whenChooserShows(const std::function<void(window::PortChooser*)>& action)
{
    // The timer has no parent and outlives this call; its callback deletes it. The action is
    // copied into the callback, but whatever the action captures by reference must still exist
    // when the dialog appears.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        auto* chooser = qobject_cast<window::PortChooser*>(QApplication::activeModalWidget());
        // With no modal widget, or one of another kind, the timer simply tries again 10 ms later.
        if (!chooser || !chooser->isVisible())
            return;
        // Stopping comes before the action, because the action may run event loops of its own, as
        // waiting and slow typing do, and the timer would then fire again and start it a second
        // time.
        poll->stop();
        poll->deleteLater();
        action(chooser);
    });
    poll->start();
}

// Keys as a person types them: one at a time, to whatever has the focus.
void typeAtPersonsPace(QWidget* dialog, const QString& text)
{
    // Sending to the window instead of a field leaves the choice of receiver to the focus, so text
    // typed into the wrong widget shows up as a failure. The 15 ms let other events in between
    // keys. Latin-1 is enough for a path such as /dev/pts/3.
    for (const QChar c : text)
        QTest::keyClick(dialog->windowHandle(), c.toLatin1(), Qt::NoModifier, 15);
}

void pressKey(QWidget* dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(dialog->windowHandle(), key, modifiers);
}

// Leaves stale bytes waiting on pty's line, as a board that talked before
// the panel opened it.
bool leaveStaleBytes(PtyPair& pty, std::unique_ptr<EarlierUser>& user)
{
    // The caller owns the earlier user and so decides how long that program keeps the line open.
    user = std::make_unique<EarlierUser>(pty.devicePath());
    const QByteArray stale = QByteArray::fromHex("0102030405060708");
    if (!user->isValid() || !pty.write(stale))
        return false;
    // Succeeds only when all eight bytes are waiting on the line. If the window opened before they
    // arrived, a clean start would prove nothing.
    return QTest::qWaitFor([&] { return user->waiting() == stale.size(); }, 5000);
}

} // namespace

void TstAppPortDialog::initTestCase()
{
    // Ports chosen here are remembered in a private folder.
    QStandardPaths::setTestModeEnabled(true);
}

// Runs before each row of each test. An empty name stands for no remembered port, so a row that
// opens nothing can expect it to be empty still.
void TstAppPortDialog::init()
{
    serial::rememberPort(QString());
}

void TstAppPortDialog::whatTheUserDidIsWhatOpens_data()
{
    // startUp selects the blocking start-up dialog or Ctrl+P on a shown window. The action begins
    // with how a port is named and ends with the key that closes the dialog; a bare Return names
    // nothing and so must open nothing.
    QTest::addColumn<bool>("startUp");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("opens");
    QTest::newRow("start-up: typed, Return") << true << "type, Return" << true;
    QTest::newRow("start-up: typed, Escape") << true << "type, Escape" << false;
    QTest::newRow("start-up: nothing, Return") << true << "Return" << false;
    QTest::newRow("start-up: entry picked with keys, Return") << true << "keys, Return" << true;
    QTest::newRow("start-up: entry clicked, Return") << true << "click, Return" << true;
    QTest::newRow("Ctrl+P: typed, Return") << false << "type, Return" << true;
    QTest::newRow("Ctrl+P: typed, Escape") << false << "type, Escape" << false;
    QTest::newRow("Ctrl+P: nothing, Return") << false << "Return" << false;
}

void TstAppPortDialog::whatTheUserDidIsWhatOpens()
{
    QFETCH(bool, startUp);
    QFETCH(QString, action);
    QFETCH(bool, opens);

    PtyPair board;
    PtyPair wanted;
    // At start-up the failed port is a link that dangles; the user plugs the
    // board in (the link comes to point at it) and picks that entry.
    QTemporaryDir dir;
    sim::DeviceLink link(dir.filePath(QStringLiteral("relay-board")));
    const bool picksEntry = action.startsWith(u"keys") || action.startsWith(u"click");
    // A picked entry opens under the link's own path. That path is the name expected and
    // remembered, although the bytes arrive at wanted.
    const QString expected = picksEntry ? link.path() : wanted.devicePath();

    window::Form1 window(startUp ? link.path() : board.devicePath());
    // At start-up the link points nowhere and Load has to fail; in the Ctrl+P rows the board is
    // there and it has to succeed.
    QCOMPARE(window.Load(), !startUp);
    if (!startUp) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    QString typed;
    bool done = false;
    whenChooserShows([&](window::PortChooser* chooser) {
        // Keys follow the focus, so typing before the dialog is active could lose the first
        // characters.
        QVERIFY(QTest::qWaitForWindowActive(chooser));
        if (action.startsWith(u"type")) {
            typeAtPersonsPace(chooser, wanted.devicePath());
            typed = chooser->otherDevice()->text();
        } else if (action.startsWith(u"keys")) {
            QVERIFY(link.pointAt(wanted.devicePath()));
            // The focus starts in the field for another device, as the typed rows rely on. Backtab
            // steps back from there to the list, and Home goes to its first entry, the port that
            // failed.
            pressKey(chooser, Qt::Key_Backtab);
            pressKey(chooser, Qt::Key_Home);
        } else if (action.startsWith(u"click")) {
            QVERIFY(link.pointAt(wanted.devicePath()));
            const QRect entry = chooser->portList()->visualItemRect(chooser->portList()->item(0));
            // A list takes its clicks on the viewport, and visualItemRect gives coordinates in
            // that viewport.
            QTest::mouseClick(chooser->portList()->viewport(), Qt::LeftButton, {}, entry.center());
        }
        pressKey(chooser, action.endsWith(u"Escape") ? Qt::Key_Escape : Qt::Key_Return);
        // A failed check leaves only this callback and not the test, so done tells the outer
        // function that the callback reached its end.
        done = true;
    });
    bool opened = false;
    if (startUp) {
        opened = app::offerAnotherPort(window);
    } else {
        QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
        // The order of the two waits matters: before the dialog appears there is no shown chooser
        // either, and the second wait alone would pass at once.
        QTRY_VERIFY(done);
        QTRY_VERIFY(!shownChooser());
        // Ctrl+P gives no answer to its caller, so a changed device name serves as the sign that
        // another port was opened.
        opened = window.port().deviceName() != board.devicePath();
    }
    QVERIFY(done);
    if (action.startsWith(u"type"))
        QCOMPARE(typed, wanted.devicePath());
    QCOMPARE(opened, opens);
    if (opens) {
        QCOMPARE(window.port().deviceName(), expected);
        QVERIFY(window.port().portOpen());
        QCOMPARE(serial::rememberedPort(), expected);
        // Shows that the opened port really leads to the wanted line: a frame for channel 3, which
        // ends in AA ^ 03 = A9.
        window.channelBox(3)->click();
        QCOMPARE(wanted.read(5), QByteArray::fromHex("aaaa03aaa9"));
    } else {
        QCOMPARE(serial::rememberedPort(), QString());
        // A name typed and then dropped with Escape must not have put anything on its line.
        QCOMPARE(wanted.strayBytes(), QByteArray());
    }
    // Holds for every row: the board that was left, or never chosen, receives nothing.
    QCOMPARE(board.strayBytes(), QByteArray());
}

void TstAppPortDialog::everyOpenStartsClean_data()
{
    // Each row is another way for a line to be opened, and in each of them stale bytes are already
    // waiting when that happens.
    QTest::addColumn<QString>("way");
    QTest::newRow("named at start-up") << "start-up";
    QTest::newRow("typed in the start-up dialog") << "start-up dialog";
    QTest::newRow("typed after Ctrl+P") << "Ctrl+P";
    QTest::newRow("the device back after a replug") << "replug";
}

void TstAppPortDialog::everyOpenStartsClean()
{
    QFETCH(QString, way);
    PtyPair first;
    PtyPair line;
    std::unique_ptr<EarlierUser> earlier;
    QTemporaryDir dir;
    sim::DeviceLink link(dir.filePath(QStringLiteral("relay-board")));

    std::unique_ptr<window::Form1> window;
    if (way == u"start-up") {
        QVERIFY(leaveStaleBytes(line, earlier));
        window = std::make_unique<window::Form1>(line.devicePath());
        QVERIFY2(window->Load(), qPrintable(window->startupError()));
    } else if (way == u"start-up dialog") {
        QVERIFY(leaveStaleBytes(line, earlier));
        window = std::make_unique<window::Form1>(QStringLiteral("/dev/relay-test-missing"));
        QVERIFY(!window->Load());
        whenChooserShows([&](window::PortChooser* chooser) {
            QTest::keyClicks(chooser->otherDevice(), line.devicePath());
            QTest::keyClick(chooser->otherDevice(), Qt::Key_Return);
        });
        QVERIFY(app::offerAnotherPort(*window));
    } else if (way == u"Ctrl+P") {
        window = std::make_unique<window::Form1>(first.devicePath());
        QVERIFY2(window->Load(), qPrintable(window->startupError()));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The window is still on the first line here, so the stale bytes reach the second one
        // before the chooser opens it.
        QVERIFY(leaveStaleBytes(line, earlier));
        whenChooserShows([&](window::PortChooser* chooser) {
            QTest::keyClicks(chooser->otherDevice(), line.devicePath());
            QTest::keyClick(chooser->otherDevice(), Qt::Key_Return);
        });
        QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
        QTRY_COMPARE(window->port().deviceName(), line.devicePath());
    } else {
        QVERIFY(link.pointAt(first.devicePath()));
        window = std::make_unique<window::Form1>(link.path());
        QVERIFY2(window->Load(), qPrintable(window->startupError()));
        // Plays the unplugging in two parts: the line hangs up and its name disappears. The window
        // must report the loss before the name comes back, or the later open would not be a
        // reopening.
        first.closeMaster();
        link.remove();
        QTRY_VERIFY(window->portStatus().contains(u"lost"));
        // The bytes have to wait before the link works again, because the window may open the line
        // as soon as it does.
        QVERIFY(leaveStaleBytes(line, earlier));
        QVERIFY(link.pointAt(line.devicePath()));
        QTRY_VERIFY_WITH_TIMEOUT(window->port().portOpen(), 10000);
    }
    QVERIFY(window->port().portOpen());
    // The earlier user lets go only after the window has the line, so its closing cannot be what
    // emptied the line.
    earlier.reset();
    // Stale bytes that survived the open get a moment to show up in the window; without the pause,
    // an empty field would say little.
    QTest::qWait(100);
    QCOMPARE(window->Text7->text(), QString());
    QCOMPARE(window->port().InBufferCount(), 0);
    // A frame for channel 5, ending in AA ^ 05 = AF. One leftover byte in front would shift the
    // text below, which shows bytes in hex without a leading zero, so 05 reads as 5.
    QVERIFY(line.write(QByteArray::fromHex("aaaa05aaaf")));
    QTRY_VERIFY(!window->Text7->isEmpty());
    QCOMPARE(window->Text7->text(), "AA  AA  5  AA  AF");
}

void TstAppPortDialog::dialogNeverHoldsOrStopsAScan_data()
{
    QTest::addColumn<bool>("choose");
    QTest::addColumn<int>("otherProcesses");
    QTest::newRow("dialog left open through the scan") << false << 0;
    QTest::newRow("a port chosen in the middle of the scan") << true << 0;
    // Who holds a port is found among every process's open files.
    QTest::newRow("dialog opened with 2,000 processes running") << false << 2000;
}

void TstAppPortDialog::dialogNeverHoldsOrStopsAScan()
{
    QFETCH(bool, choose);
    QFETCH(int, otherProcesses);
    // The crowd is running before the dialog opens and stays until the test ends. Its count is
    // checked because a row with fewer processes would test less than its name says.
    const IdleProcesses crowd(otherProcesses);
    QCOMPARE(crowd.count(), otherProcesses);
    Panel panel;
    QVERIFY(panel.start());
    window::Form1& w = *panel.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PtyPair other;
    FrameWatcher oldLine(panel.board);
    FrameWatcher newLine(other);

    // The frame for channel 2 is the cue, so the dialog opens with the scan well under way. The
    // callback runs while the click on Command3 below has not yet returned.
    oldLine.onFrame(frameHex(2, 0x55), [&] {
        // Whatever happens, the dialog goes after 1.5 s, so that a dialog
        // that holds the scan shows as a gap rather than a scan that never ends.
        QTimer::singleShot(1500, &w, [&] {
            if (auto* chooser =
                    qobject_cast<window::PortChooser*>(QApplication::activeModalWidget()))
                chooser->reject();
        });
        // The helper is armed before the key is sent, so it is already polling when the dialog
        // comes up.
        if (choose) {
            whenChooserShows([&](window::PortChooser* chooser) {
                QTest::keyClicks(chooser->otherDevice(), other.devicePath());
                QTest::keyClick(chooser->otherDevice(), Qt::Key_Return);
            });
        }
        QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    });
    w.Command3->click(); // returns when the scan has ended
    QCOMPARE(w.iScanCount, qint16(-1));
    QTRY_VERIFY(!shownChooser());
    // Leaves time for late frames, so that a step sent after the scan's end would be counted as
    // well.
    QTest::qWait(300);
    oldLine.drain();
    newLine.drain();

    // Every channel once, in order, across the two lines.
    QStringList frames = oldLine.frames() + newLine.frames();
    // Putting the old line before the new one is right only for a single clean handover. A frame
    // on the old line after that would break the channel order in frames and make a gap below
    // negative.
    QList<qint64> arrivals = oldLine.arrivalsNs() + newLine.arrivalsNs();
    QStringList expected;
    // Both ends are included, so a scan is kChannelCount + 1 frames, starting with channel 0.
    for (int channel = 0; channel <= frame::kChannelCount; ++channel)
        expected << frameHex(channel, 0x55);
    QCOMPARE(frames, expected);
    if (choose) {
        // The order check alone would also pass if the whole scan had stayed on the old line.
        QVERIFY2(!newLine.frames().isEmpty(), "the chosen port never took over");
        QCOMPARE(w.port().deviceName(), other.devicePath());
    } else {
        QCOMPARE(newLine.frames(), QStringList());
    }
    qint64 longest = 0;
    // Starts at the largest value so that the first measured gap replaces it.
    qint64 shortest = std::numeric_limits<qint64>::max();
    for (qsizetype i = 1; i < arrivals.size(); ++i) {
        longest = std::max(longest, arrivals[i] - arrivals[i - 1]);
        shortest = std::min(shortest, arrivals[i] - arrivals[i - 1]);
    }
    qInfo("steps %.3f s to %.3f s apart", double(shortest) / 1e9, double(longest) / 1e9);
    // The dialog may stay for 1.5 s, so a scan that waited for it would show a gap above this
    // limit of one second. The lower limit of 0.15 s catches a step that the dialog or the change
    // of port set off ahead of its time.
    QVERIFY2(longest < 1'000'000'000, "a step was held up while the dialog was open");
    QVERIFY2(shortest > 150'000'000, "a step went out early");
}

// The list is there the moment the dialog is; a port another program holds
// is marked as such once the search through the running programs ends.
void TstAppPortDialog::portsShowAtOnceAndTheirHoldersWhenFound()
{
    PtyPair held;
    QProcess holder;
    // The device becomes the standard input of sleep, which keeps it open without reading from it.
    holder.setStandardInputFile(held.devicePath());
    holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(holder.waitForStarted());
    // Stops the holder also when a failed check returns from the test early.
    const auto stop = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished();
    });
    // The holder has to be findable before the chooser looks for it, or the search could end
    // without a mark for the test to see.
    QTRY_VERIFY(!serial::processesUsing(held.devicePath()).isEmpty());

    window::PortChooser chooser(window::PortChooser::Purpose::Switch);
    // The spy is connected before the ports are offered, so the signal cannot pass unnoticed.
    QSignalSpy holdersShown(&chooser, &window::PortChooser::holdersShown);
    serial::PortEntry port;
    port.device = held.devicePath();
    chooser.offerPorts({port}, QString());
    // Listed at once; who holds it comes back through the event loop, so
    // this thread did not wait for the search.
    QCOMPARE(chooser.portList()->count(), 1);
    QVERIFY(chooser.portList()->item(0)->text().startsWith(held.devicePath()));
    QVERIFY(!chooser.portList()->item(0)->text().contains(u"in use by"));
    // wait() runs the event loop, and the result of the search arrives through it. The two checks
    // above run before that, so they see the unmarked list.
    QVERIFY(holdersShown.wait());
    // The mark names the program and its process number, as in "in use by sleep (4321)".
    const QString marked = QStringLiteral("in use by sleep (%1)").arg(holder.processId());
    QVERIFY2(chooser.portList()->item(0)->text().contains(marked),
             qPrintable(chooser.portList()->item(0)->text()));
    QVERIFY(chooser.portList()->item(0)->toolTip().contains(marked));
}

void TstAppPortDialog::portLineIsTheWayIn_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("opens");
    // Targets are object names looked up in the window. The last two rows show that a click
    // elsewhere does not bring up the chooser.
    QTest::newRow("a click on the port line") << "portStatus" << true;
    QTest::newRow("a click on the channel field") << "Text3" << false;
    QTest::newRow("a click on a channel label") << "Label2" << false;
}

void TstAppPortDialog::portLineIsTheWayIn()
{
    QFETCH(QString, target);
    QFETCH(bool, opens);
    Panel panel;
    QVERIFY(panel.start());
    window::Form1& w = *panel.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Neither a chooser that is opened and rejected nor a click elsewhere may change what the port
    // line says.
    const QString before = w.portStatus();
    auto* line = w.findChild<QLabel*>(QStringLiteral("portStatus"));
    QVERIFY(line);
    QVERIFY2(line->toolTip().contains(u"Ctrl+P") && line->toolTip().contains(u"right-click"),
             qPrintable(line->toolTip()));

    auto* widget = w.findChild<QWidget*>(target);
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, widget->height() / 2));
    if (opens) {
        QTRY_VERIFY(shownChooser());
        shownChooser()->reject();
    } else {
        // A dialog that must not come gives nothing to wait for, so it gets 100 ms to appear
        // before its absence counts.
        QTest::qWait(100);
        QVERIFY(!shownChooser());
    }
    QCOMPARE(w.portStatus(), before);
}

void TstAppPortDialog::dialogSpeaksOfTheWindowAndFitsTheScreen_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("a missing device") << "/dev/relay-test-missing";
    // 600 letters without a space or slash leave a line break nowhere natural to fall; unbroken,
    // the name would be wider than a usual screen.
    QTest::newRow("a missing device with a long name")
        << "/dev/serial/by-id/" + QString(600, QLatin1Char('x'));
    // Eleven characters repeated 80 times make a path of 880, here with a slash at the start of
    // each piece.
    QTest::newRow("a long path of many folders") << QString("/relay-test").repeated(80);
}

void TstAppPortDialog::dialogSpeaksOfTheWindowAndFitsTheScreen()
{
    QFETCH(QString, device);
    window::Form1 window(device);
    QVERIFY(!window.Load());
    QString problem;
    int width = 0;
    int room = 0;
    // The sizes are taken while the dialog is on screen. frameGeometry includes the window's
    // frame, and availableGeometry leaves out the space the desktop keeps for itself.
    whenChooserShows([&](window::PortChooser* chooser) {
        problem = chooser->problem();
        width = chooser->frameGeometry().width();
        room = chooser->screen()->availableGeometry().width();
        pressKey(chooser, Qt::Key_Escape);
    });
    QVERIFY(!app::offerAnotherPort(window));
    // The whole name is required, so the dialog may not gain its width by cutting the message
    // short.
    QVERIFY2(problem.startsWith("Cannot open " + device), qPrintable(problem));
    // Someone in front of the dialog cannot act on command-line options, so the message must not
    // suggest them.
    QVERIFY2(!problem.contains(u"--port") && !problem.contains(u"--list-ports"),
             qPrintable(problem));
    // Leaving off the first letter accepts both "Choose" and "choose".
    QVERIFY2(problem.contains(u"hoose another port"), qPrintable(problem));
    QVERIFY2(width <= room, qPrintable(QStringLiteral("%1 > %2").arg(width).arg(room)));
}

QTEST_MAIN(TstAppPortDialog)
#include "tst_app_port_dialog.moc"
