// SPDX-License-Identifier: MIT
#include "support/pty_pair.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>

namespace {

// A limit rather than a delay: the waits that use it return as soon as their condition holds, so
// only a failing run takes this long.
constexpr int kFinishMs = 30000;

speed_t lineSpeed(const PtyPair& pty)
{
    const termios line = pty.lineSettings();
    // The tests read this speed from outside the panel to learn whether it holds the port, since
    // opening it sets 2400 baud on the line.
    return cfgetospeed(&line);
}

// Returns without waiting for the process to start, so a caller must first wait for a sign of life
// before it uses processId().
void startPanel(QProcess& panel, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    panel.setProcessEnvironment(env);
    panel.start(QStringLiteral(RELAY_PANEL_PATH), arguments);
}

// The processes pid started, from /proc.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (file.open(QIODevice::ReadOnly)) {
        // The kernel puts a blank after each number, so "812 813 " splits into "812", "813" and an
        // empty word, which is skipped. A list that cannot be read comes back empty, like that of
        // a process without children, and callers poll.
        for (const QByteArray& word : file.readAll().split(' ')) {
            if (!word.trimmed().isEmpty())
                children << word.trimmed().toLongLong();
        }
    }
    return children;
}

// Gone, or only a zombie waiting for its parent's parent.
bool ended(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself hold blanks or a ')', so the search
    // runs from the end. In "812 (a) b) Z 1" the last ')' is followed by a blank and then the
    // state letter, hence the step of 2.
    const qsizetype after = text.lastIndexOf(')');
    return after > 0 && text.mid(after + 2, 1) == "Z";
}

} // namespace

// The panel ended by a stop signal ends as a closed window does.
class TstAppSignals : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void stopSignalClosesThePortAndExitsZero_data();
    void stopSignalClosesThePortAndExitsZero();
    void stopSignalEndsTheSimulatedBoardToo();
    void stopSignalClosesTheStartUpDialogAndExitsOne_data();
    void stopSignalClosesTheStartUpDialogAndExitsOne();
};

void TstAppSignals::stopSignalClosesThePortAndExitsZero_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TstAppSignals::stopSignalClosesThePortAndExitsZero()
{
    QFETCH(int, signalNumber);
    PtyPair board;
    const speed_t before = lineSpeed(board);
    // Were the line already at 2400 baud, the wait below would pass before the panel had opened
    // anything.
    QVERIFY(before != B2400);
    QProcess panel;
    startPanel(panel, {QStringLiteral("--port"), board.devicePath()});
    QTRY_COMPARE_WITH_TIMEOUT(lineSpeed(board), speed_t(B2400), kFinishMs);

    ::kill(static_cast<pid_t>(panel.processId()), signalNumber);
    QVERIFY(panel.waitForFinished(kFinishMs));
    // A process killed by the signal's default action would be reported as CrashExit, so this
    // shows that the panel handled the signal.
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    // The port was closed, which puts the line back as the panel found it.
    QCOMPARE(lineSpeed(board), before);
}

void TstAppSignals::stopSignalEndsTheSimulatedBoardToo()
{
    QProcess panel;
    startPanel(panel, {QStringLiteral("--simulate")});
    QVERIFY(panel.waitForStarted(kFinishMs));
    QTRY_VERIFY_WITH_TIMEOUT(!childrenOf(panel.processId()).isEmpty(), kFinishMs);
    // Taken before the signal, because the panel's list of children vanishes from /proc with the
    // panel.
    const qint64 board = childrenOf(panel.processId()).constFirst();

    ::kill(static_cast<pid_t>(panel.processId()), SIGTERM);
    QVERIFY(panel.waitForFinished(kFinishMs));
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    // The board is not a child of this test, so it cannot be waited for as a QProcess and is
    // polled instead.
    QTRY_VERIFY_WITH_TIMEOUT(ended(board), kFinishMs);
}

void TstAppSignals::stopSignalClosesTheStartUpDialogAndExitsOne_data()
{
    stopSignalClosesThePortAndExitsZero_data();
}

void TstAppSignals::stopSignalClosesTheStartUpDialogAndExitsOne()
{
    QFETCH(int, signalNumber);
    QProcess panel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("RELAY_PORT"));
    panel.setProcessEnvironment(env);
    panel.start(QStringLiteral(RELAY_PANEL_PATH),
                {QStringLiteral("--port"), QStringLiteral("/dev/relay-test-missing")});
    QVERIFY(panel.waitForStarted(kFinishMs));
    // The reason goes to standard error as the dialog opens.
    QByteArray err;
    // Each read returns only what is new, so the pieces are gathered in err; a message split over
    // two reads would otherwise be missed.
    QTRY_VERIFY_WITH_TIMEOUT(
        (err += panel.readAllStandardError()).contains("relay-panel: cannot open"), kFinishMs);
    // Let the dialog be up and waiting: the case the user meets.
    QTest::qWait(500);
    // An ended process has processId() 0, and kill() with 0 would signal the test's own process
    // group.
    QCOMPARE(panel.state(), QProcess::Running);

    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(panel.processId()), signalNumber);
    // Shorter than kFinishMs on purpose to the check: a dialog that holds up the exit fails here.
    QVERIFY2(panel.waitForFinished(5000), "the start-up dialog ignored the signal");
    const qint64 ms = clock.elapsed();
    qInfo("%s to exit from the start-up dialog: %lld ms", qPrintable(QTest::currentDataTag()), ms);
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 1);
}

QTEST_GUILESS_MAIN(TstAppSignals)
#include "tst_app_signals.moc"
