// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// relay-mqtt (or relay-web) as a child process; its standard error is the log.
class BridgeProcess
{
  public:
    static constexpr int kWaitMs = 20000;

    explicit BridgeProcess(const QStringList& arguments,
                           const QProcessEnvironment& environment = cleanEnvironment());
    // Another of the programs (relay-web) the same way.
    BridgeProcess(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment = cleanEnvironment());
    ~BridgeProcess();
    BridgeProcess(const BridgeProcess&) = delete;
    BridgeProcess& operator=(const BridgeProcess&) = delete;

    // The test's environment without the bridge's own variables.
    static QProcessEnvironment cleanEnvironment();

    QProcess& process() { return process_; }
    // Everything logged so far.
    QString log();
    bool waitForLog(const QString& part, int timeoutMs = kWaitMs);
    // The exit status, -1 when it did not end in time, -2 when it crashed.
    int finish(int timeoutMs = kWaitMs);

  private:
    QProcess process_;
    QString log_;
};

// The lines of a log whose parts were joined without care: "lost.; trying",
// "authorised.. Check", "ports. ; waiting" (an ellipsis is no fault).
QStringList brokenJoins(const QString& log);
