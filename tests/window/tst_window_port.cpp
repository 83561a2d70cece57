// SPDX-License-Identifier: MIT
#include "receive_view/receive_view.h"
#include "serial/port_memory.h"
#include "sim/device_link.h"
#include "support/frame_watcher.h"
#include "support/panel_fixture.h"
#include "support/process_time.h"
#include "support/quick_try.h"
#include "window/port_chooser.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The port the window drives: shown, switched mid-session, lost and found again.
class TstWindowPort : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void windowShowsTheDeviceItDrives();
    void ctrlPOpensTheChooserAndThePortTypedThereIsUsed();
    void rightClickOnTheBackgroundOpensTheChooser();
    void replugBehindALinkIsSurvived();
    void switchingPortsSendsTheNextFrameToTheNewOne();
    void unopenablePortKeepsTheOldOne();
    void switchDuringAScanTakesOverAtTheNextStep();
};

void TstWindowPort::initTestCase()
{
    // Ports chosen here are remembered in a private folder.
    QStandardPaths::setTestModeEnabled(true);
}

void TstWindowPort::ctrlPOpensTheChooserAndThePortTypedThereIsUsed()
{
    Panel panel;
    QVERIFY(panel.start());
    window::Form1& w = *panel.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PtyPair other;
    w.channelBox(1)->click();
    QCOMPARE(panel.board.read(5), QByteArray::fromHex("aaaa01aaab"));

    QString currentEntry;
    bool openAtFirst = true;
    QTimer::singleShot(0, this, [&] {
        auto* chooser = qobject_cast<window::PortChooser*>(QApplication::activeModalWidget());
        QVERIFY(chooser);
        currentEntry = chooser->portList()->item(0)->text();
        openAtFirst = chooser->openButton()->isEnabled();
        QTest::mouseClick(chooser->otherDevice(), Qt::LeftButton);
        QTest::keyClicks(chooser->otherDevice(), other.devicePath());
        QTest::mouseClick(chooser->openButton(), Qt::LeftButton);
    });
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    QUICK_TRY_COMPARE(w.port().deviceName(), other.devicePath());
    QVERIFY2(currentEntry.startsWith(panel.board.devicePath() + "  — this panel's port"),
             qPrintable(currentEntry));
    QVERIFY(!openAtFirst);
    QCOMPARE(serial::rememberedPort(), other.devicePath());
    QVERIFY(w.portStatus().contains(other.devicePath()));

    w.channelBox(1)->click();
    QCOMPARE(other.read(5), QByteArray::fromHex("aaaa015554"));
    QCOMPARE(panel.board.strayBytes(), QByteArray());
}

void TstWindowPort::rightClickOnTheBackgroundOpensTheChooser()
{
    Panel panel;
    QVERIFY(panel.start());
    window::Form1& w = *panel.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    bool opened = false;
    QTimer::singleShot(0, this, [&] {
        auto* chooser = qobject_cast<window::PortChooser*>(QApplication::activeModalWidget());
        opened = chooser != nullptr;
        if (chooser) {
            // Picking the port in use changes nothing.
            const QRect entry = chooser->portList()->visualItemRect(chooser->portList()->item(0));
            QTest::mouseClick(chooser->portList()->viewport(), Qt::LeftButton, {}, entry.center());
            QTest::mouseClick(chooser->openButton(), Qt::LeftButton);
        }
    });
    // Below the channel labels, where no control stands.
    const QPoint background(w.width() / 2, w.height() - 4);
    QVERIFY(!w.childAt(background));
    QTest::mouseClick(w.windowHandle(), Qt::RightButton, {}, background);
    QUICK_TRY_VERIFY(opened);
    QVERIFY(w.port().portOpen());
    QCOMPARE(w.port().deviceName(), panel.board.devicePath());
    w.channelBox(9)->click();
    QCOMPARE(panel.board.read(5), QByteArray::fromHex("aaaa09aaa3"));
}

void TstWindowPort::windowShowsTheDeviceItDrives()
{
    Panel panel;
    QVERIFY(panel.start());
    QCOMPARE(panel.window->windowTitle(), "Form1");
    QVERIFY(panel.window->portStatus().contains(panel.board.devicePath()));
    // On the port line, not as the window's tooltip, which would cover every control.
    QVERIFY(panel.window->toolTip().isEmpty());
    QCOMPARE(panel.window->frameMessage(), QString());
}

void TstWindowPort::replugBehindALinkIsSurvived()
{
    QTemporaryDir dir;
    auto first = std::make_unique<PtyPair>();
    sim::DeviceLink link(dir.filePath("relay-board"));
    QVERIFY(link.pointAt(first->devicePath()));
    window::Form1 window(link.path());
    QVERIFY2(window.Load(), qPrintable(window.startupError()));
    window.show();
    QSignalSpy reconnected(&window.reconnect(), &serial::PortReconnect::reconnected);

    first.reset();
    link.remove();
    QUICK_TRY_VERIFY(window.frameMessage().contains(u"lost"));
    QVERIFY(window.portStatus().contains(u"lost"));

    // Idle while it waits: a click is refused, nothing waits to go later.
    // Longer than one look for the device, so at least one look is counted.
    const double before = processCpuSeconds();
    QVERIFY(!reconnected.wait(600));
    QVERIFY2(processCpuSeconds() - before < 0.25,
             "the wait for the device kept the processor busy");
    window.channelBox(3)->click();
    QVERIFY(window.frameMessage().contains(u"frame not sent"));
    QVERIFY(window.channelBox(3)->isEnabled());

    PtyPair second;
    QVERIFY(link.pointAt(second.devicePath()));
    QVERIFY(reconnected.wait(3000));
    QVERIFY(window.port().portOpen());
    QCOMPARE(window.frameMessage(), QString());
    QVERIFY(window.portStatus().contains(u"open again"));

    const termios line = second.lineSettings();
    QCOMPARE(cfgetospeed(&line), speed_t(B2400));
    // A pseudo-terminal drops the parity enable flag; the odd-parity flag stays.
    QVERIFY(line.c_cflag & PARODD);
    QVERIFY(!(line.c_cflag & CSTOPB));
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));

    // The first bytes on the new line are this frame's: the click refused
    // while the port was away was not kept to go out now.
    window.channelBox(5)->click();
    QCOMPARE(second.read(5), QByteArray::fromHex("aaaa05aaaf"));
}

void TstWindowPort::switchingPortsSendsTheNextFrameToTheNewOne()
{
    Panel panel;
    QVERIFY(panel.start());
    window::Form1& w = *panel.window;
    PtyPair other;
    w.channelBox(1)->click();
    QCOMPARE(panel.board.read(5), QByteArray::fromHex("aaaa01aaab"));
    panel.board.write(QByteArray::fromHex("aaaa01aaab"));
    QUICK_TRY_COMPARE(w.Text7->text(), "AA  AA  1  AA  AB");
    w.Text4->setText("66");

    QVERIFY2(w.switchPort(other.devicePath()), qPrintable(w.portError()));
    QVERIFY(w.portStatus().contains(other.devicePath()));
    // Nothing else changes: fields, boxes and the receive area stay as they were.
    QCOMPARE(w.Text3->text(), "01");
    QCOMPARE(w.Text4->text(), "66");
    QCOMPARE(w.Text5->text(), "AB");
    QVERIFY(w.channelBox(1)->isChecked());
    QCOMPARE(w.Text7->text(), "AA  AA  1  AA  AB");
    const termios line = other.lineSettings();
    QCOMPARE(cfgetospeed(&line), speed_t(B2400));
    QCOMPARE(other.strayBytes(), QByteArray());

    w.channelBox(2)->click();
    QCOMPARE(other.read(5), QByteArray::fromHex("aaaa02aaa8"));
    QCOMPARE(panel.board.strayBytes(), QByteArray());
    // Received bytes come from the new port, five at a time as before.
    other.write(QByteArray::fromHex("aaaa02aaa8"));
    QUICK_TRY_COMPARE(w.Text7->text(), "AA  AA  2  AA  A8");
}

void TstWindowPort::unopenablePortKeepsTheOldOne()
{
    Panel panel;
    QVERIFY(panel.start());
    window::Form1& w = *panel.window;
    QVERIFY(!w.switchPort(QStringLiteral("/dev/relay-test-missing")));
    QVERIFY2(w.portError().startsWith(u"Cannot open /dev/relay-test-missing"),
             qPrintable(w.portError()));
    QCOMPARE(w.port().deviceName(), panel.board.devicePath());
    QVERIFY(w.portStatus().contains(panel.board.devicePath()));
    w.channelBox(4)->click();
    QCOMPARE(panel.board.read(5), QByteArray::fromHex("aaaa04aaae"));
}

void TstWindowPort::switchDuringAScanTakesOverAtTheNextStep()
{
    Panel panel;
    QVERIFY(panel.startQuick());
    window::Form1& w = *panel.window;
    PtyPair other;
    FrameWatcher oldLine(panel.board);
    FrameWatcher newLine(other);
    bool switched = false;
    oldLine.onFrame(QStringLiteral("aaaa025557"),
                    [&] { switched = w.switchPort(other.devicePath()); });
    w.Command3->click(); // returns when the scan has ended
    QVERIFY(switched);
    QCOMPARE(w.iScanCount, qint16(-1));
    QCOMPARE(w.iScanChannel, qint16(0));
    oldLine.drain();
    newLine.drain();
    QCOMPARE(oldLine.frames().last(), "aaaa025557");
    QCOMPARE(oldLine.frames().size(), 3);
    // The scan goes on where it was, on the new port.
    QCOMPARE(newLine.frames().size(), 14);
    QCOMPARE(newLine.frames().first(), "aaaa035556");
    QCOMPARE(newLine.frames().last(), "aaaa105545");
    // The panel works on the new port at once.
    w.channelBox(6)->click();
    QCOMPARE(other.read(5), QByteArray::fromHex("aaaa06aaac"));
}

QTEST_MAIN(TstWindowPort)
#include "tst_window_port.moc"
