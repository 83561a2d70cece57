// SPDX-License-Identifier: MIT
#include "app/simulator_launcher.h"
#include "serial/line_settings.h"
#include "serial/port.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <memory>

// Starts the simulator through the launcher and checks what the rest of a program relies on: a
// usable device path, log lines passed on as signals, a child that ends with its launcher, and a
// readable reason when the start fails.
class TstSimLauncher : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void offersDeviceAndEndsWithLauncher();
    void keepsReadingHeadlessLog();
    void explainsFailure_data();
    void explainsFailure();
};

void TstSimLauncher::offersDeviceAndEndsWithLauncher()
{
    // Held by pointer so that the test can destroy the launcher midway and look at what is left.
    auto launcher = std::make_unique<app::SimulatorLauncher>(QStringLiteral(RELAY_BOARD_SIM_PATH));
    QVERIFY2(launcher->start({QStringLiteral("--headless")}), qPrintable(launcher->errorString()));
    QVERIFY2(launcher->devicePath().startsWith(QStringLiteral("/dev/pts/")),
             qPrintable(launcher->devicePath()));
    QVERIFY(QFileInfo::exists(launcher->devicePath()));
    const auto pid = static_cast<pid_t>(launcher->processId());
    // The id is copied while the launcher still exists. It must be above 0, because kill() with 0
    // addresses the caller's own process group and would succeed below.
    QVERIFY(pid > 0);

    launcher.reset();
    // The child has been reaped, so its process id names nothing any more.
    QCOMPARE(::kill(pid, 0), -1);
    // ESRCH means there is no such process. A child that had ended but was not yet reaped would
    // still be found by kill().
    QCOMPARE(errno, ESRCH);
}

void TstSimLauncher::keepsReadingHeadlessLog()
{
    app::SimulatorLauncher launcher(QStringLiteral(RELAY_BOARD_SIM_PATH));
    // Connected before start(), so no early output is lost.
    QSignalSpy output(&launcher, &app::SimulatorLauncher::simulatorOutput);
    QVERIFY2(launcher.start({QStringLiteral("--headless")}), qPrintable(launcher.errorString()));

    serial::Port port;
    port.setDeviceName(launcher.devicePath());
    // With the board's own settings no line warning is logged, which lets the test expect the
    // accepted frame as the very first output.
    port.setSettings(serial::boardLineSettings());
    QVERIFY2(port.open(), qPrintable(port.errorString()));
    QVERIFY(port.write(QByteArray::fromHex("AAAA05AAAF")));

    QTRY_VERIFY(!output.isEmpty());
    QVERIFY2(output.first().first().toString().endsWith(QStringLiteral("accepted: relay 5 on")),
             qPrintable(output.first().first().toString()));
}

void TstSimLauncher::explainsFailure_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("reason");

    // The reason stops after the colon, since what follows is the system's own wording.
    QTest::newRow("no such program") << "/nonexistent/relay-board-sim"
                                     << "/nonexistent/relay-board-sim: ";
    // This program starts without trouble but ends with status 1 and prints nothing, so the
    // launcher must report the exit instead of waiting on for a device name.
    QTest::newRow("exits without naming a device") << "/bin/false"
                                                   << "it exited with code 1";
}

void TstSimLauncher::explainsFailure()
{
    QFETCH(QString, program);
    QFETCH(QString, reason);

    app::SimulatorLauncher launcher(program);
    QVERIFY(!launcher.start({}));
    QVERIFY2(launcher.errorString().startsWith(QStringLiteral("cannot start relay-board-sim: ") +
                                               reason),
             qPrintable(launcher.errorString()));
    // A failed start must leave no device path and no running child behind.
    QVERIFY(launcher.devicePath().isEmpty());
    QVERIFY(!launcher.isRunning());
}

QTEST_GUILESS_MAIN(TstSimLauncher)
#include "tst_sim_launcher.moc"
