// SPDX-License-Identifier: MIT
#include "support/simulated_board.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

namespace {

// Only an upper limit: the wait returns as soon as the exit is seen, so a passing run does not
// take this long.
constexpr int kFinishMs = 30000;

} // namespace

// The simulated board ends cleanly on every stop signal: its
// pseudo-terminal closed, exit status 0.
class TstSimSignals : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void stopSignalEndsTheBoardCleanly_data();
    void stopSignalEndsTheBoardCleanly();
};

void TstSimSignals::stopSignalEndsTheBoardCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TstSimSignals::stopSignalEndsTheBoardCleanly()
{
    QFETCH(int, signalNumber);
    SimulatedBoard board;
    QSignalSpy exited(&board, &SimulatedBoard::exited);
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    // The device must be there first, so that the signal meets a board whose pseudo-terminal is
    // already open.
    QVERIFY(QFile::exists(board.devicePath()));

    ::kill(static_cast<pid_t>(board.processId()), signalNumber);
    QVERIFY(exited.wait(kFinishMs));
    QCOMPARE(exited.first().at(0).toInt(), 0);
    // Killed by the signal's default action, the board would be reported as CrashExit, for which
    // QProcess gives no meaningful exit code, so both values are checked.
    QCOMPARE(exited.first().at(1).value<QProcess::ExitStatus>(), QProcess::NormalExit);
}

QTEST_GUILESS_MAIN(TstSimSignals)
#include "tst_sim_signals.moc"
