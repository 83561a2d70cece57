// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

namespace app {

// Runs relay-board-sim beside the panel for people without a board at hand.
// The simulator lives as long as this object: destroying it ends the child.
class SimulatorLauncher : public QObject
{
    Q_OBJECT

  public:
    // program defaults to the simulator findProgram() finds for the running panel.
    explicit SimulatorLauncher(QString program = defaultProgram(), QObject* parent = nullptr);
    ~SimulatorLauncher() override;

    // Starts the simulator with extra arguments (none for its window,
    // --headless without) and waits for the device it offers. False, with
    // errorString() set, when it cannot start or names no device in time.
    bool start(const QStringList& arguments, int timeoutMs = 5000);
    // The pseudo-terminal to open as the serial port.
    QString devicePath() const { return devicePath_; }
    QString errorString() const { return error_; }
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    qint64 processId() const { return process_.processId(); }

    // Starts the simulator again with arguments, for the window to call when
    // the user asks for the board back: the new device, or an empty string
    // with the reason in error.
    std::function<QString(QString& error)> restarter(QStringList arguments);

    static QString defaultProgram();
    // The relay-board-sim to start: the one beside the panel (a build folder or
    // an install), else the one in the folder the programs were installed to,
    // else the first on PATH. Empty when there is none.
    static QString findProgram(const QString& panelDir, const QString& installBinDir);
    // Where this build installs its programs.
    static QString installBinDir();

  Q_SIGNALS:
    // Each line the simulator writes after the device path (its log when headless).
    void simulatorOutput(const QString& line);
    // The simulator ended on its own (not through this object), after its last line.
    void simulatorExited(int exitCode, QProcess::ExitStatus status);

  private:
    bool fail(const QString& reason);
    void forwardOutput();
    void reportExit(int exitCode, QProcess::ExitStatus status);
    void stop();

    QString program_;
    QProcess process_;
    QString devicePath_;
    QString error_;
};

} // namespace app
