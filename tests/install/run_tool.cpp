// SPDX-License-Identifier: MIT
#include "run_tool.h"

#include <QProcess>

// Runs a program to its end or its time limit and gathers exit code and output into a ToolRun,
// whose report puts them into one failure message.
QByteArray ToolRun::report(const QString& program) const
{
    return program.toLocal8Bit() +
           (finished ? " exited with " + QByteArray::number(exitCode)
                     : QByteArray(" did not finish")) +
           "\n" + out + err;
}

ToolRun runTool(const QString& program, const QStringList& arguments,
                const QString& workingDirectory, const QProcessEnvironment& environment,
                int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    ToolRun run;
    // This is false when the program does not start, runs past the limit or crashes.
    run.finished =
        process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished)
        process.kill();
    // After a kill this collects the ended process, so the exit code and output read below are
    // final.
    process.waitForFinished();
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QStringList installedPrograms()
{
    // The build passes the list as one text with commas. Empty parts are dropped, so a stray comma
    // adds no nameless program.
    return QString::fromLatin1(RELAY_INSTALLED_PROGRAMS)
        .split(QLatin1Char(','), Qt::SkipEmptyParts);
}
