// SPDX-License-Identifier: MIT
#include "serial/device_watch.h"
#include "serial/port.h"
#include "serial/port_reconnect.h"
#include "sim/device_link.h"
#include "support/process_time.h"
#include "support/pty_pair.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using serial::DeviceWatch;
using serial::Port;
using serial::PortReconnect;

namespace {

// The name and the line settings are given before open(), so the port opens with them. On failure
// the caller can ask port.errorString() for the reason.
bool configure(Port& port, const QString& device)
{
    port.setDeviceName(device);
    port.setSettings(serial::boardLineSettings());
    return port.open();
}

} // namespace

// A PtyPair plays the board and a link in a temporary folder plays its device path. Destroying the
// pair, or closing its master end, is the unplugging; pointing the link at a second pair is the
// replug. Signals and notifications need a running event loop, which QSignalSpy::wait() and the
// QTRY macros provide, so the waits are part of how these tests work and not mere delays.
class TstSerialReconnect : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test calls this before every test and every data row, so each starts with an empty
    // folder.
    void init();

    void watchSeesAPathAppear_data();
    void watchSeesAPathAppear();
    void danglingLinkIsNoDevice();

    void replugBehindALinkReopensWithTheSameLine();
    void stableNameFollowsTheAdapterToItsNewDevice();
    void writesWhileLostFailAndAreNotKept();
    void waitingCostsNoProcessor();
    void disabledReconnectLeavesThePortClosed();
    void pseudoTerminalNamedDirectlyIsNotAwaited();

  private:
    // Assigning a new folder destroys the previous QTemporaryDir, which deletes its folder and the
    // links left in it.
    std::unique_ptr<QTemporaryDir> dir;
    QString path(const QString& name) const { return dir->filePath(name); }
};

void TstSerialReconnect::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// A step ending in a slash makes a folder; the others make a link. @pty stands for the terminal's
// device path and @dir for the temporary folder, as neither is known when the table is built.
void TstSerialReconnect::watchSeesAPathAppear_data()
{
    QTest::addColumn<QString>("watched");
    QTest::addColumn<QStringList>("links"); // name=target, made in this order once watching
    QTest::newRow("a link made in the watched folder") << "dev" << QStringList{"dev=@pty"};
    // After the first step dev exists but leads nowhere. The path counts as present only once
    // later is made and the whole chain reaches the terminal.
    QTest::newRow("a link whose target comes later")
        << "dev" << QStringList{"dev=@dir/later", "later=@pty"};
    // The parent folder is missing when watching starts, so the watch cannot depend on being able
    // to observe that folder from the beginning.
    QTest::newRow("a folder that did not exist yet")
        << "by-id/usb-adapter" << QStringList{"by-id/", "by-id/usb-adapter=@pty"};
}

void TstSerialReconnect::watchSeesAPathAppear()
{
    QFETCH(QString, watched);
    QFETCH(QStringList, links);
    PtyPair board;
    DeviceWatch watch;
    QSignalSpy present(&watch, &DeviceWatch::present);
    // Watching starts before any link is made, so what is tested is the path's appearance and not
    // a first look at something already there.
    watch.watch({path(watched)});
    QCOMPARE(watch.presentPath(), QString());

    for (const QString& step : links) {
        QVERIFY(present.isEmpty());
        if (step.endsWith(u'/')) {
            QVERIFY(QDir().mkpath(path(step)));
            continue;
        }
        // Splits at the first equals sign: "later=@pty" gives the link name later and the target
        // @pty, which is then replaced by the real device path.
        const QString name = step.section(u'=', 0, 0);
        QString target = step.section(u'=', 1);
        target.replace(QStringLiteral("@pty"), board.devicePath())
            .replace(QStringLiteral("@dir"), dir->path());
        QVERIFY(QFile::link(target, path(name)));
    }
    QVERIFY(present.wait(3000));
    // The signal carries the path as it was given to watch(), not the terminal the link leads to.
    QCOMPARE(present.first().first().toString(), path(watched));
    QCOMPARE(watch.presentPath(), path(watched));
}

void TstSerialReconnect::danglingLinkIsNoDevice()
{
    DeviceWatch watch;
    // A symbolic link may be made to a target that does not exist, so the folder has an entry
    // named dev but there is no device behind it.
    QVERIFY(QFile::link(path("nowhere"), path("dev")));
    watch.watch({path("dev")});
    QCOMPARE(watch.presentPath(), QString());
    QSignalSpy present(&watch, &DeviceWatch::present);
    QVERIFY(!present.wait(1200)); // two half-second checks
}

void TstSerialReconnect::replugBehindALinkReopensWithTheSameLine()
{
    auto first = std::make_unique<PtyPair>();
    sim::DeviceLink link(path("board"));
    QVERIFY(link.pointAt(first->devicePath()));
    Port port;
    PortReconnect reconnect(port);
    QSignalSpy waiting(&reconnect, &PortReconnect::waiting);
    QSignalSpy reconnected(&reconnect, &PortReconnect::reconnected);
    QVERIFY2(configure(port, path("board")), qPrintable(port.errorString()));

    // Unplugged: the pseudo-terminal goes, and the link with it.
    first.reset();
    link.remove();
    QVERIFY(waiting.wait(3000));
    QCOMPARE(waiting.first().first().toString(), path("board"));
    QVERIFY(!port.isOpen());
    QVERIFY(reconnect.isWaiting());

    PtyPair second;
    // A fresh pseudo-terminal runs at another speed until someone sets it up.
    const termios fresh = second.lineSettings();
    // Makes the later speed check mean something: if the new terminal already ran at 2400, finding
    // B2400 after the reconnect would not show that the port had set it.
    QVERIFY(cfgetospeed(&fresh) != speed_t(B2400));
    QVERIFY(link.pointAt(second.devicePath()));
    QVERIFY(reconnected.wait(3000));
    QVERIFY(port.isOpen());
    QVERIFY(!reconnect.isWaiting());
    // The port keeps the link's name and not the terminal behind it, so the same name can be
    // followed again after another replug.
    QCOMPARE(port.deviceName(), path("board"));

    const termios line = second.lineSettings();
    QCOMPARE(cfgetospeed(&line), speed_t(B2400));
    // A pseudo-terminal drops the parity enable flag; the odd-parity flag stays.
    QVERIFY(line.c_cflag & PARODD);
    QVERIFY(!(line.c_cflag & CSTOPB));
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));

    QVERIFY(port.write(QByteArray::fromHex("aaaa05aaaf")));
    QCOMPARE(second.read(5), QByteArray::fromHex("aaaa05aaaf"));
    // What the board says reaches the reopened port.
    QSignalSpy readyRead(&port, &Port::readyRead);
    QVERIFY(second.write(QByteArray::fromHex("aaaa05aaaf")));
    QVERIFY(readyRead.wait(3000));
    // readyRead may arrive when only part of the five bytes is in, so the count is awaited before
    // reading.
    QTRY_COMPARE(port.bytesAvailable(), 5);
    QCOMPARE(port.read(5), QByteArray::fromHex("aaaa05aaaf"));
}

void TstSerialReconnect::stableNameFollowsTheAdapterToItsNewDevice()
{
    // A folder plays /dev: ttyUSB0 now, ttyUSB1 after the replug, and a
    // by-id folder holds the stable name of whichever is there.
    QVERIFY(QDir().mkpath(path("by-id")));
    auto first = std::make_unique<PtyPair>();
    sim::DeviceLink usb0(path("ttyUSB0"));
    sim::DeviceLink stable(path("by-id/usb-FTDI_FT232R_A50285BI-if00-port0"));
    QVERIFY(usb0.pointAt(first->devicePath()));
    // The stable name leads to ttyUSB0, which leads to the terminal, so finding it for the port
    // takes following a chain of two links.
    QVERIFY(stable.pointAt(path("ttyUSB0")));

    Port port;
    PortReconnect reconnect(port);
    // The folder is set before the port is opened, while the stable link still exists. Once the
    // adapter is gone, the link is gone too and nothing in the folder leads to the device.
    reconnect.setStableNameFolder(path("by-id"));
    QSignalSpy reconnected(&reconnect, &PortReconnect::reconnected);
    QVERIFY(configure(port, path("ttyUSB0")));

    first.reset();
    usb0.remove();
    stable.remove();
    QTRY_VERIFY(reconnect.isWaiting());
    // Both names are awaited, the one the port was opened with first and the stable one after it,
    // since the adapter may come back under either.
    QCOMPARE(reconnect.watchedPaths(),
             (QStringList{path("ttyUSB0"), path("by-id/usb-FTDI_FT232R_A50285BI-if00-port0")}));

    PtyPair second;
    // ttyUSB1 is not among the watched paths. Only the stable link leads to it, so a reconnect
    // here has to come through that link.
    sim::DeviceLink usb1(path("ttyUSB1"));
    QVERIFY(usb1.pointAt(second.devicePath()));
    QVERIFY(stable.pointAt(path("ttyUSB1")));
    QVERIFY(reconnected.wait(3000));
    // After coming back through the stable name, the port is named by the terminal at the end of
    // the chain, neither by the by-id link nor by ttyUSB1.
    QCOMPARE(port.deviceName(), second.devicePath());
    QVERIFY(port.write(QByteArray::fromHex("aaaa035556")));
    QCOMPARE(second.read(5), QByteArray::fromHex("aaaa035556"));
}

void TstSerialReconnect::writesWhileLostFailAndAreNotKept()
{
    auto first = std::make_unique<PtyPair>();
    sim::DeviceLink link(path("board"));
    QVERIFY(link.pointAt(first->devicePath()));
    Port port;
    PortReconnect reconnect(port);
    QSignalSpy reconnected(&reconnect, &PortReconnect::reconnected);
    QVERIFY(configure(port, path("board")));
    // Hangs up the line while the PtyPair object lives on. The port has to notice through the
    // event loop, hence the retrying check that follows.
    first->closeMaster();
    QTRY_VERIFY(!port.isOpen());
    link.remove();
    QVERIFY(!port.write(QByteArray::fromHex("aaaa01aaab")));
    QVERIFY(port.errorString().contains(u"lost"));

    PtyPair second;
    QVERIFY(link.pointAt(second.devicePath()));
    QVERIFY(reconnected.wait(3000));
    QVERIFY(port.write(QByteArray::fromHex("aaaa025557")));
    // Asks for ten bytes, enough for both frames, although five are expected. Had the refused
    // frame been kept and sent after the reconnect, it would show up here ahead of the new one.
    QCOMPARE(second.read(10, 500), QByteArray::fromHex("aaaa025557"));
}

void TstSerialReconnect::waitingCostsNoProcessor()
{
    auto first = std::make_unique<PtyPair>();
    sim::DeviceLink link(path("board"));
    QVERIFY(link.pointAt(first->devicePath()));
    Port port;
    PortReconnect reconnect(port);
    QVERIFY(configure(port, path("board")));
    first.reset();
    link.remove();
    QTRY_VERIFY(reconnect.isWaiting());

    // Loose on purpose: a wait that polled without pause would use the whole
    // 1.5 s; the figure itself is measured by bench_reconnect.
    const double before = processCpuSeconds();
    // The spy must see nothing for the whole 1.5 s: no device comes back, and the event loop keeps
    // running so that the cost of waiting can be measured. The limit of 0.5 s is a third of that
    // time.
    QSignalSpy reconnected(&reconnect, &PortReconnect::reconnected);
    QVERIFY(!reconnected.wait(1500));
    const double used = processCpuSeconds() - before;
    QVERIFY2(used < 0.5, qPrintable(QStringLiteral("%1 s of processor time").arg(used)));
    QVERIFY(reconnect.isWaiting());
}

void TstSerialReconnect::disabledReconnectLeavesThePortClosed()
{
    auto first = std::make_unique<PtyPair>();
    sim::DeviceLink link(path("board"));
    QVERIFY(link.pointAt(first->devicePath()));
    Port port;
    PortReconnect reconnect(port);
    // Turned off before the port opens, so the loss is still reported by the port itself but
    // nobody starts waiting for the device.
    reconnect.setEnabled(false);
    QSignalSpy lost(&port, &Port::lost);
    QVERIFY(configure(port, path("board")));
    first.reset();
    QVERIFY(lost.wait(3000));
    QVERIFY(!reconnect.isWaiting());
    PtyPair second;
    // The path leads to a live terminal again, which is what an enabled reconnect would act on.
    // Without this step a closed port would prove nothing.
    QVERIFY(link.pointAt(second.devicePath()));
    QSignalSpy reconnected(&reconnect, &PortReconnect::reconnected);
    QVERIFY(!reconnected.wait(1200));
    QVERIFY(!port.isOpen());
}

void TstSerialReconnect::pseudoTerminalNamedDirectlyIsNotAwaited()
{
    // Its number goes to the next terminal opened on the machine: not ours.
    auto board = std::make_unique<PtyPair>();
    Port port;
    PortReconnect reconnect(port);
    QSignalSpy lost(&port, &Port::lost);
    QSignalSpy waiting(&reconnect, &PortReconnect::waiting);
    // The terminal is opened by its own path, with no link in between, unlike in the tests above.
    QVERIFY(configure(port, board->devicePath()));
    board.reset();
    QVERIFY(lost.wait(3000));
    QVERIFY(!reconnect.isWaiting());
    QVERIFY(waiting.isEmpty());
    QVERIFY(!PortReconnect::canComeBack(QStringLiteral("/dev/pts/7")));
    QVERIFY(PortReconnect::canComeBack(QStringLiteral("/dev/ttyUSB0")));
    // A link of one's own can come back even if it leads to a pseudo-terminal: the decision rests
    // on the name the port was given. The tests above rely on that.
    QVERIFY(PortReconnect::canComeBack(path("relay-board")));
}

QTEST_GUILESS_MAIN(TstSerialReconnect)
#include "tst_serial_reconnect.moc"
