// SPDX-License-Identifier: MIT
#pragma once

#include "app/simulator_launcher.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// relay-board-sim --headless started by the panel's own launcher, for the
// tests and benchmarks that want the real simulated board: the device it
// offers, the lines it logs, and word when it ends.
class SimulatedBoard : public QObject
{
    Q_OBJECT

  public:
    explicit SimulatedBoard(QObject* parent = nullptr);

    // Starts the board with --headless and any further arguments, and waits
    // for the device it names; errorString() says why not.
    bool start(const QStringList& moreArguments = {});
    QString devicePath() const { return launcher_.devicePath(); }
    QString errorString() const { return launcher_.errorString(); }
    qint64 processId() const { return launcher_.processId(); }
    bool isRunning() const { return launcher_.isRunning(); }

    // Waits for a logged line containing part; true when one came.
    bool waitForLine(const QString& part, int timeoutMs = 5000);
    // Every line logged so far, in order.
    QStringList lines() const { return lines_; }
    // The lines as one text, for a failure message.
    QString log() const { return lines_.join(u'\n'); }

  Q_SIGNALS:
    void lineLogged(const QString& line);
    // The board ended by itself or by a signal sent to processId().
    void exited(int exitCode, QProcess::ExitStatus status);

  private:
    bool hasLine(const QString& part) const;

    app::SimulatorLauncher launcher_;
    QStringList lines_;
};
