// SPDX-License-Identifier: MIT
#include "support/frame_watcher.h"

#include <utility>

QString frameHex(int channel, int command)
{
    return QString::asprintf("aaaa%02x%02x%02x", channel, command, channel ^ command);
}

FrameWatcher::FrameWatcher(PtyPair& board)
    : board_(board), notifier_(board.masterFd(), QSocketNotifier::Read)
{
    clock_.start();
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { readFrames(); });
}

void FrameWatcher::onFrame(const QString& trigger, std::function<void()> action)
{
    trigger_ = trigger;
    action_ = std::move(action);
}

void FrameWatcher::readFrames()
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
