// SPDX-License-Identifier: MIT
#pragma once

#include "mqtt/plan.h"

#include <cstddef>
#include <deque>

namespace mqtt {

// The frames waiting for the board's line. A command for a channel is a
// wish for its state: while it waits, a newer one for the same channel takes
// its place (and its turn), so a line that stalls and comes back gets each
// channel's latest state once, never a backlog of old switching. A raw frame
// is kept as it is, in its turn, and a command that comes after a raw frame
// for its channel queues behind it, so the board still ends in the latest
// wish. Raw frames are capped: the queue stays at most one command per
// channel per raw frame, plus the raw frames.
class WishQueue
{
  public:
    static constexpr std::size_t kMaxRawFrames = 16;

    enum class Added { Queued, Replaced, Refused };

    // Refused only for a raw frame when kMaxRawFrames already wait.
    Added add(const QueuedFrame& frame);

    bool empty() const { return frames_.empty(); }
    std::size_t size() const { return frames_.size(); }
    const QueuedFrame& front() const { return frames_.front(); }
    QueuedFrame takeFront();
    // Forgets every waiting frame; how many there were.
    std::size_t clear();

  private:
    std::deque<QueuedFrame> frames_;
    std::size_t rawFrames_ = 0;
};

} // namespace mqtt
