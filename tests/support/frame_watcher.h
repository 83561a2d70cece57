// SPDX-License-Identifier: MIT
#pragma once

#include "support/pty_pair.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <functional>

// A command frame for channel and command as the board sees it, e.g.
// "aaaa05aaaf"; the check byte is channel XOR command.
QString frameHex(int channel, int command);

// Watches the board's end of the line from inside the event loop, so frames
// are seen while the panel is still in the middle of a scan, and lets a test
// react to a given frame the way a user would.
class FrameWatcher
{
  public:
    explicit FrameWatcher(PtyPair& board);

    // Runs once, when the first frame whose hex text equals trigger has arrived.
    void onFrame(const QString& trigger, std::function<void()> action);

    // Frames as hex text, e.g. "aaaa05aaaf".
    QStringList frames() const { return frames_; }
    QList<qint64> arrivalsNs() const { return arrivals_; }
    void drain() { readFrames(); }

  private:
    void readFrames();

    PtyPair& board_;
    QSocketNotifier notifier_;
    QElapsedTimer clock_;
    QByteArray pending_;
    QStringList frames_;
    QList<qint64> arrivals_;
    QString trigger_;
    std::function<void()> action_;
};
