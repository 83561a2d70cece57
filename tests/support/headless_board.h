#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// relay-board-sim --headless as a child process: the device it offers and
// the lines it logs.
class HeadlessBoard
{
  public:
    HeadlessBoard();
    ~HeadlessBoard();

    // Starts the board and waits for the device it names.
    bool start();
    QString devicePath() const { return devicePath_; }
    QProcess& process() { return process_; }

    // Waits for a logged line containing part; true when one came.
    bool waitForLine(const QString& part, int timeoutMs = 5000);
    // Every line logged so far, in order.
    QStringList lines();

  private:
    void collect();

    QProcess process_;
    QString devicePath_;
    QStringList lines_;
};
