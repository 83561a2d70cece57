// SPDX-License-Identifier: MIT
#include "bridge_process.h"

#include "support/program_environment.h"

#include <QRegularExpression>
#include <QTest>

// Runs a bridge program as a child process and gives tests its log, its end and its exit status.
// Standard error gathers in log_ whenever log() is called, and waitForLog() and finish() both go
// through it. The destructor asks the child to end and kills it only when it does not.
BridgeProcess::BridgeProcess(const QStringList& arguments, const QProcessEnvironment& environment)
    : BridgeProcess(QStringLiteral(RELAY_MQTT_PATH), arguments, environment)
{
}

BridgeProcess::BridgeProcess(const QString& program, const QStringList& arguments,
                             const QProcessEnvironment& environment)
{
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(program, arguments);
}

BridgeProcess::~BridgeProcess()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(kWaitMs))
        process_.kill();
    process_.waitForFinished(kWaitMs);
}

QProcessEnvironment BridgeProcess::cleanEnvironment()
{
    QProcessEnvironment environment = programEnvironment();
    environment.remove(QStringLiteral("RELAY_PORT"));
    environment.remove(QStringLiteral("RELAY_MQTT_PASSWORD"));
    return environment;
}

QString BridgeProcess::log()
{
    log_ += QString::fromLocal8Bit(process_.readAllStandardError());
    return log_;
}

bool BridgeProcess::waitForLog(const QString& part, int timeoutMs)
{
    // qWaitFor runs the event loop between tries, which lets QProcess take in new output.
    return QTest::qWaitFor([&] { return log().contains(part); }, timeoutMs);
}

int BridgeProcess::finish(int timeoutMs)
{
    // waitForFinished says false for a process that has ended already.
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(timeoutMs))
        return -1;
    log();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -2;
}

QStringList brokenJoins(const QString& log)
{
    // The lookarounds keep an ellipsis from matching as two dots: in "wait..." each pair has a
    // third dot beside it.
    static const QRegularExpression broken(QStringLiteral("(?<!\\.)\\.\\.(?!\\.)|\\.\\s*;"));
    QStringList found;
    for (const QString& line : log.split(u'\n', Qt::SkipEmptyParts)) {
        if (broken.match(line).hasMatch())
            found << line;
    }
    return found;
}
