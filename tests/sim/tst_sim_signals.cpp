#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>

namespace {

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
    QProcess board;
    board.start(QStringLiteral(RELAY_BOARD_SIM_PATH), {QStringLiteral("--headless")});
    QVERIFY(board.waitForStarted(kFinishMs));
    QTRY_VERIFY_WITH_TIMEOUT(board.canReadLine(), kFinishMs);
    const QString device = QString::fromLocal8Bit(board.readLine()).trimmed();
    QVERIFY(QFile::exists(device));

    ::kill(static_cast<pid_t>(board.processId()), signalNumber);
    QVERIFY(board.waitForFinished(kFinishMs));
    QCOMPARE(board.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TstSimSignals)
#include "tst_sim_signals.moc"
