// SPDX-License-Identifier: MIT
#pragma once

#include "support/pty_pair.h"

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A command frame for channel and command as the board sees it, e.g.
// "aaaa05aaaf"; the check byte is channel XOR command.
QString frameHex(int channel, int command);

// Now, in ns on the steady clock, the clock of FrameWatcher::arrivalsNs().
qint64 steadyClockNs();

// Watches the board's end of the line from inside the event loop, so frames
// are seen while the panel is still in the middle of a scan, and lets a test
// react to a given frame the way a user would.
//
// When each frame arrived is seen by a thread of its own, which only looks
// at how many bytes wait and never reads them: the event loop that reads
// them is the panel's, and a busy machine can hold it up long enough for
// two frames to be read at once. The bytes stay the event loop's, so a test
// may still read the line itself once the watcher has read what it needs.
// The thread asks the board's end by its descriptor: after a test closes
// that end (an unplugged board), the arrivals that follow are not to be
// trusted.
class FrameWatcher
{
  public:
    explicit FrameWatcher(PtyPair& board);
    ~FrameWatcher();
    FrameWatcher(const FrameWatcher&) = delete;
    FrameWatcher& operator=(const FrameWatcher&) = delete;

    // Runs once, when the first frame whose hex text equals trigger has arrived.
    void onFrame(const QString& trigger, std::function<void()> action);

    // Frames as hex text, e.g. "aaaa05aaaf".
    QStringList frames() const { return frames_; }
    // When each frame had arrived whole, in ns on the steady clock (so two
    // watchers' arrivals compare): the earlier of the stamping thread's
    // sighting and the event loop's read.
    QList<qint64> arrivalsNs() const;
    void drain() { readFrames(); }

  private:
    // By ns, the line had carried bytes bytes since the watcher started.
    struct Sighting
    {
        qint64 bytes;
        qint64 ns;
    };

    void readFrames();
    void stampArrivals();

    PtyPair& board_;
    const int line_;
    QSocketNotifier notifier_;
    QByteArray pending_;
    QStringList frames_;
    QList<qint64> readNs_;
    QString trigger_;
    std::function<void()> action_;

    // Shared with the stamping thread.
    mutable std::mutex mutex_;
    qint64 bytesRead_ = 0;
    std::vector<Sighting> sightings_;

    int epoll_ = -1;
    int stop_ = -1;
    std::thread stamper_;
};
