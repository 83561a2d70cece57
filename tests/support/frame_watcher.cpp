// SPDX-License-Identifier: MIT
#include "support/frame_watcher.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

// Each value is padded to two hex digits: channel 10 with command 0x55 gives "aaaa0a555f", as 0a
// XOR 55 is 5f.
QString frameHex(int channel, int command)
{
    return QString::asprintf("aaaa%02x%02x%02x", channel, command, channel ^ command);
}

qint64 steadyClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

constexpr qsizetype kFrameSize = 5;

} // namespace

FrameWatcher::FrameWatcher(PtyPair& board)
    : board_(board), line_(board.masterFd()), notifier_(board.masterFd(), QSocketNotifier::Read),
      epoll_(epoll_create1(EPOLL_CLOEXEC)), stop_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { readFrames(); });
    if (epoll_ < 0 || stop_ < 0)
        return; // arrivals are then the event loop's reads alone
    // Edge-triggered: one wake-up for every lot of bytes the line takes in,
    // whether or not the bytes before it have been read.
    epoll_event line{};
    line.events = EPOLLIN | EPOLLET;
    line.data.fd = line_;
    epoll_event stop{};
    stop.events = EPOLLIN;
    stop.data.fd = stop_;
    // The thread starts only once both descriptors are registered: without stop_ in the set
    // nothing could wake it, and the join in the destructor would hang.
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, line_, &line) == 0 &&
        epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &stop) == 0)
        stamper_ = std::thread([this] { stampArrivals(); });
}

FrameWatcher::~FrameWatcher()
{
    // The write makes stop_ readable, which ends a wait that has no timeout. The join comes before
    // the closes, or the thread could still be using descriptors that are gone.
    if (stamper_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
        stamper_.join();
    }
    if (stop_ >= 0)
        ::close(stop_);
    if (epoll_ >= 0)
        ::close(epoll_);
}

// Only frames read from now on can match, not those already in frames(). A second call replaces an
// action that has not run yet.
void FrameWatcher::onFrame(const QString& trigger, std::function<void()> action)
{
    trigger_ = trigger;
    action_ = std::move(action);
}

void FrameWatcher::stampArrivals()
{
    for (;;) {
        epoll_event events[2];
        const int count = epoll_wait(epoll_, events, 2, -1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 || std::any_of(events, events + count,
                                     [this](const epoll_event& e) { return e.data.fd == stop_; }))
            return;
        // Under the lock, what waits and what was read add up to all the
        // line has carried; the time is taken after the count, so it is
        // never earlier than the bytes' arrival.
        const std::lock_guard lock(mutex_);
        // With 5 bytes read and 10 waiting, the sighting says 15: three frames had arrived by
        // then.
        int waiting = 0;
        if (ioctl(line_, FIONREAD, &waiting) == 0)
            sightings_.push_back({bytesRead_ + waiting, steadyClockNs()});
    }
}

void FrameWatcher::readFrames()
{
    {
        // Reading and counting are one step for the stamping thread; between them it would find
        // the bytes gone from the queue but not yet in bytesRead_, and record too low a total.
        const std::lock_guard lock(mutex_);
        const QByteArray bytes = board_.readAvailable();
        bytesRead_ += bytes.size();
        pending_ += bytes;
    }
    const qint64 now = steadyClockNs();
    // Frames are cut by length alone, without looking for the leading aa aa; an incomplete tail
    // stays in pending_ for the next read.
    while (pending_.size() >= kFrameSize) {
        const QString frame = QString::fromLatin1(pending_.left(kFrameSize).toHex());
        pending_.remove(0, kFrameSize);
        frames_ << frame;
        readNs_ << now;
        // The action is taken out of action_ before it runs, so it runs once and may itself set
        // the next one with onFrame(). The mutex is free by now, so it may also call drain() or
        // arrivalsNs().
        if (action_ && frame == trigger_)
            std::exchange(action_, nullptr)();
    }
}

// Frame i is whole at byte (i + 1) * 5 and takes the first sighting that reaches it. With
// sightings at 5 and 15 bytes, frame 0 takes the first, frames 1 and 2 share the second. The mutex
// does not cover readNs_, so call this from the thread that reads the frames.
QList<qint64> FrameWatcher::arrivalsNs() const
{
    const std::lock_guard lock(mutex_);
    QList<qint64> arrivals;
    auto sighting = sightings_.cbegin();
    for (qsizetype i = 0; i < readNs_.size(); ++i) {
        const qint64 end = (i + 1) * kFrameSize;
        while (sighting != sightings_.cend() && sighting->bytes < end)
            ++sighting;
        arrivals << (sighting == sightings_.cend() ? readNs_[i]
                                                   : std::min(readNs_[i], sighting->ns));
    }
    return arrivals;
}
