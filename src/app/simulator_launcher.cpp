// SPDX-License-Identifier: MIT
#include "app/simulator_launcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <utility>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace app {

// Runs relay-board-sim as a child process and gives the panel the device path it prints. start()
// ends an earlier child, launches a new one and takes the first output line as the path; after
// that, Qt's signals carry further lines to simulatorOutput and the end of the process to
// simulatorExited. stop() cuts those connections before it ends the child, so an exit caused here
// is not announced. A failed start and the destructor both end in stop().
SimulatorLauncher::SimulatorLauncher(QString program, QObject* parent)
    : QObject(parent), program_(std::move(program))
{
    process_.setProgram(program_);
#ifdef Q_OS_LINUX
    // Should the panel crash, the simulator must not linger holding its terminal.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
}

SimulatorLauncher::~SimulatorLauncher()
{
    stop();
}

namespace {

const QString kSimulatorName = QStringLiteral("relay-board-sim");

bool isExecutableFile(const QString& path)
{
    // QFileInfo also calls a folder executable when it can be entered, hence the separate isFile()
    // test.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QString SimulatorLauncher::defaultProgram()
{
    return findProgram(QCoreApplication::applicationDirPath(), installBinDir());
}

QString SimulatorLauncher::findProgram(const QString& panelDir, const QString& installBinDir)
{
    for (const QString& dir : {panelDir, installBinDir}) {
        // QDir takes an empty path as the current folder, so without this skip a simulator lying
        // there would be picked up.
        if (dir.isEmpty())
            continue;
        const QString candidate = QDir(dir).filePath(kSimulatorName);
        if (isExecutableFile(candidate))
            return QDir::cleanPath(candidate);
    }
    return QStandardPaths::findExecutable(kSimulatorName);
}

QString SimulatorLauncher::installBinDir()
{
    return QStringLiteral(RELAY_INSTALL_BINDIR);
}

bool SimulatorLauncher::start(const QStringList& arguments, int timeoutMs)
{
    // A restart reuses process_: QProcess will not start while a child is running, and the
    // connections made below would double if stop() did not remove the old ones.
    stop();
    devicePath_.clear();
    error_.clear();
    if (program_.isEmpty())
        return fail(tr("it is neither beside this program, nor in %1, nor on PATH; "
                       "install relay-board-sim or open a board with --port")
                        .arg(installBinDir()));
    process_.setArguments(arguments);
    process_.start();
    if (!process_.waitForStarted(timeoutMs))
        return fail(QStringLiteral("%1: %2").arg(program_, process_.errorString()));

    // A second, separate allowance: with 5000 the start may take up to five seconds and the path
    // another five.
    const QDeadlineTimer deadline(timeoutMs);
    // One wait is not enough, as output may arrive without its line end. The loop goes on until a
    // whole line is there, the child has ended or the time is up.
    while (!process_.canReadLine()) {
        if (process_.state() == QProcess::NotRunning || deadline.hasExpired())
            break;
        process_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    // The line decides, not the process state: only without one does it matter whether the child
    // ended (its own words or exit code are given) or stayed silent.
    if (!process_.canReadLine()) {
        const QString said = QString::fromLocal8Bit(process_.readAllStandardError()).trimmed();
        if (process_.state() == QProcess::NotRunning)
            return fail(said.isEmpty() ? tr("it exited with code %1").arg(process_.exitCode())
                                       : said);
        return fail(tr("it named no device within %1 seconds").arg(timeoutMs / 1000.0));
    }
    devicePath_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    // Keep reading: a headless simulator blocks once its output pipe is full.
    connect(&process_, &QProcess::readyReadStandardOutput, this, &SimulatorLauncher::forwardOutput);
    connect(&process_, &QProcess::readyReadStandardError, this, &SimulatorLauncher::forwardOutput);
    connect(&process_, &QProcess::finished, this, &SimulatorLauncher::reportExit);
    // Lines that arrived together with the path are already buffered and may raise no further
    // signal, so they are passed on now.
    forwardOutput();
    return true;
}

std::function<QString(QString& error)> SimulatorLauncher::restarter(QStringList arguments)
{
    // The function holds a bare this, so the launcher must outlive it. The arguments move into it
    // and serve every later call.
    return [this, arguments = std::move(arguments)](QString& error) {
        if (start(arguments))
            return devicePath_;
        error = error_;
        return QString();
    };
}

bool SimulatorLauncher::fail(const QString& reason)
{
    error_ = tr("cannot start relay-board-sim: %1").arg(reason);
    stop();
    return false;
}

void SimulatorLauncher::forwardOutput()
{
    for (auto channel : {QProcess::StandardOutput, QProcess::StandardError}) {
        // canReadLine() and readLine() work on the current channel, so it is switched for each
        // stream and then set back to standard output, where start() looks for the path.
        process_.setReadChannel(channel);
        while (process_.canReadLine())
            Q_EMIT simulatorOutput(QString::fromLocal8Bit(process_.readLine()).trimmed());
    }
    process_.setReadChannel(QProcess::StandardOutput);
}

void SimulatorLauncher::reportExit(int exitCode, QProcess::ExitStatus status)
{
    forwardOutput();
    Q_EMIT simulatorExited(exitCode, status);
}

void SimulatorLauncher::stop()
{
    disconnect(&process_, nullptr, this, nullptr);
    if (process_.state() == QProcess::NotRunning)
        return;
    // Asks politely first, then forces. The caller is blocked meanwhile, for about four seconds at
    // worst (3000 ms and then 1000 ms).
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(1000);
    }
}

} // namespace app
