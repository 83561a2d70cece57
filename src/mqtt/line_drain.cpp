// SPDX-License-Identifier: MIT
#include "mqtt/line_drain.h"

#include <QMetaObject>
#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace mqtt {

LineDrain::LineDrain(QObject* parent) : QObject(parent), thread_([this] { run(); }) {}

LineDrain::~LineDrain()
{
    {
        const std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    wake_.notify_one();
    // A wait in progress ends within one frame's time, or at once on a line that is gone.
    thread_.join();
    if (pending_ >= 0)
        ::close(pending_);
}

int LineDrain::start(int descriptor)
{
    if (descriptor < 0)
        return -1;
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return -1;
    int replaced = -1;
    int wait = 0;
    {
        const std::lock_guard lock(mutex_);
        // The system waits for everything written so far, so a newer wait
        // covers an older one still queued.
        replaced = pending_;
        pending_ = copy;
        wait = pendingWait_ = ++lastWait_;
    }
    if (replaced >= 0)
        ::close(replaced);
    wake_.notify_one();
    return wait;
}

void LineDrain::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quitting_ || pending_ >= 0; });
        if (quitting_)
            return;
        const int descriptor = std::exchange(pending_, -1);
        const int wait = pendingWait_;
        lock.unlock();
        int result = 0;
        while ((result = ::tcdrain(descriptor)) != 0 && errno == EINTR) {
        }
        ::close(descriptor);
        const bool ok = result == 0;
        QMetaObject::invokeMethod(
            this, [this, wait, ok] { Q_EMIT drained(wait, ok); }, Qt::QueuedConnection);
        lock.lock();
    }
}

} // namespace mqtt
