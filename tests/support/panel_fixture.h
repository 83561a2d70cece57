#pragma once

#include "support/pty_pair.h"
#include "window/form1.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QStringList>
#include <functional>
#include <memory>

// The panel opened on a pseudo-terminal whose master plays the board.
struct Panel
{
    PtyPair board;
    std::unique_ptr<Form1> window;

    Panel() : window(std::make_unique<Form1>(board.devicePath())) {}
    bool start() { return window->Load(); }
};

// A command frame for channel and command as the board sees it, e.g.
// "aaaa05aaaf"; the check byte is channel XOR command.
inline QString frameHex(int channel, int command)
{
    return QString::asprintf("aaaa%02x%02x%02x", channel, command, channel ^ command);
}

// Watches the board's end of the line from inside the event loop, so frames
// are seen while the panel is still in the middle of a scan, and lets a test
// react to a given frame the way a user would.
class FrameWatcher
{
  public:
    explicit FrameWatcher(PtyPair& board)
        : board_(board), notifier_(board.masterFd(), QSocketNotifier::Read)
    {
        clock_.start();
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { readFrames(); });
    }

    // Runs once, when the first frame whose hex text equals trigger has arrived.
    void onFrame(const QString& trigger, std::function<void()> action)
    {
        trigger_ = trigger;
        action_ = std::move(action);
    }

    // Frames as hex text, e.g. "aaaa05aaaf".
    QStringList frames() const { return frames_; }
    QList<qint64> arrivalsNs() const { return arrivals_; }
    void drain() { readFrames(); }

  private:
    void readFrames()
    {
        pending_ += board_.readAvailable();
        while (pending_.size() >= 5) {
            const QString frame = QString::fromLatin1(pending_.left(5).toHex());
            pending_.remove(0, 5);
            frames_ << frame;
            arrivals_ << clock_.nsecsElapsed();
            if (action_ && frame == trigger_)
                std::exchange(action_, nullptr)();
        }
    }

    PtyPair& board_;
    QSocketNotifier notifier_;
    QElapsedTimer clock_;
    QByteArray pending_;
    QStringList frames_;
    QList<qint64> arrivals_;
    QString trigger_;
    std::function<void()> action_;
};
