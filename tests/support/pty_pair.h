// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <termios.h>

// A pseudo-terminal pair whose master end plays the relay board: whatever the
// program writes to the slave device can be read here byte for byte, and
// bytes written here arrive at the program as if the board had sent them.
class PtyPair
{
  public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isValid() const { return master_ >= 0; }
    // The device the program opens, for example /dev/pts/7.
    QString devicePath() const { return devicePath_; }
    int masterFd() const { return master_; }

    // Whatever has arrived from the program so far, without waiting.
    QByteArray readAvailable();
    // Waits up to timeoutMs for count bytes; returns what came.
    QByteArray read(int count, int timeoutMs = 3000);
    // Whatever follows the bytes a test expected, for a check that nothing
    // does. The system hands what the program wrote on to this end at once,
    // so a short look finds any stray byte.
    QByteArray strayBytes() { return read(1, 30); }
    bool write(const QByteArray& bytes);
    // The line settings the program put on the slave end.
    termios lineSettings() const;
    // Plays a board that stopped reading: fills the line from the program's
    // side with zero bytes until writes would block, holds it full, and
    // returns how many went (0 when it could not). Call it while the program
    // has the device open.
    qsizetype fillUntilBlocked();
    // The board reads again: the line takes bytes, and what comes is read
    // until nothing more does.
    QByteArray drain();
    // The board goes away: the program's end sees a hang-up.
    void closeMaster();

  private:
    // The program's end, for the line's own settings and flow.
    int openSlave() const;

    int master_ = -1;
    QString devicePath_;
};
