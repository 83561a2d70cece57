// SPDX-License-Identifier: MIT
// The panel on the simulated board it started: when the board ends (its
// window closed, which ends it with status 0, as SIGTERM does) the panel says
// so rather than blaming a cable, and Ctrl+P starts the board again on a new
// pseudo-terminal that the panel then drives.

#include "app/simulator_launcher.h"
#include "support/quick_try.h"
#include "window/form1.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

class TstAppSimulatedBoard : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void endedBoardIsToldAndStartsAgain();
    void realPortLostStillNamesTheCable();
};

namespace {

const QStringList kHeadless{QStringLiteral("--headless")};

// The simulator's log holds a line that names frame.
bool logged(const QSignalSpy& output, const char* frame)
{
    for (const QList<QVariant>& line : output) {
        if (line.at(0).toString().contains(QLatin1String(frame)))
            return true;
    }
    return false;
}

} // namespace

void TstAppSimulatedBoard::endedBoardIsToldAndStartsAgain()
{
    app::SimulatorLauncher simulator(QStringLiteral(RELAY_BOARD_SIM_PATH));
    QVERIFY2(simulator.start(kHeadless), qPrintable(simulator.errorString()));
    const QString first = simulator.devicePath();
    window::Form1 window(first);
    window.setBoardStarter(simulator.restarter(kHeadless), first);
    QVERIFY2(window.Load(), qPrintable(window.startupError()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(::kill(static_cast<pid_t>(simulator.processId()), SIGTERM) == 0);
    QUICK_TRY_VERIFY(window.frameMessage().contains(u"simulated board has ended"));
    QVERIFY2(!window.frameMessage().contains(u"cable"), qPrintable(window.frameMessage()));
    QVERIFY2(window.portStatus().contains(u"Ctrl+P"), qPrintable(window.portStatus()));

    window.activateWindow();
    QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
    QUICK_TRY_VERIFY(window.port().portOpen());
    QVERIFY(simulator.isRunning());
    QCOMPARE(window.port().deviceName(), simulator.devicePath());
    QCOMPARE(window.frameMessage(), QString());

    QSignalSpy output(&simulator, &app::SimulatorLauncher::simulatorOutput);
    window.channelBox(5)->click();
    QUICK_TRY_VERIFY(logged(output, "AA AA 05 AA AF"));

    // Ended a second time, it is told and started again the same way.
    QVERIFY(::kill(static_cast<pid_t>(simulator.processId()), SIGTERM) == 0);
    QUICK_TRY_VERIFY(window.frameMessage().contains(u"simulated board has ended"));
    window.choosePort();
    QUICK_TRY_VERIFY(window.port().portOpen());
    QCOMPARE(window.port().deviceName(), simulator.devicePath());
}

void TstAppSimulatedBoard::realPortLostStillNamesTheCable()
{
    // A port the panel did not start keeps the cable advice, even while a
    // simulated board could be started.
    app::SimulatorLauncher simulator(QStringLiteral(RELAY_BOARD_SIM_PATH));
    QVERIFY2(simulator.start(kHeadless), qPrintable(simulator.errorString()));
    app::SimulatorLauncher other(QStringLiteral(RELAY_BOARD_SIM_PATH));
    QVERIFY2(other.start(kHeadless), qPrintable(other.errorString()));
    window::Form1 window(other.devicePath());
    window.setBoardStarter(simulator.restarter(kHeadless), simulator.devicePath());
    QVERIFY2(window.Load(), qPrintable(window.startupError()));
    QVERIFY(::kill(static_cast<pid_t>(other.processId()), SIGTERM) == 0);
    QUICK_TRY_VERIFY(window.frameMessage().contains(u"cable"));
    QVERIFY(!window.frameMessage().contains(u"simulated"));
}

QTEST_MAIN(TstAppSimulatedBoard)
#include "tst_app_simulated_board.moc"
