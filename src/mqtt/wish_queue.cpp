// SPDX-License-Identifier: MIT
#include "mqtt/wish_queue.h"

#include <algorithm>
#include <utility>

namespace mqtt {

WishQueue::Added WishQueue::add(const QueuedFrame& frame)
{
    if (frame.raw) {
        if (rawFrames_ >= kMaxRawFrames)
            return Added::Refused;
        frames_.push_back(frame);
        ++rawFrames_;
        return Added::Queued;
    }
    if (frame.state) {
        // Only the channel's last waiting frame may be replaced: one before a
        // raw frame for the channel would then be undone by that raw frame.
        const auto last = std::find_if(frames_.rbegin(), frames_.rend(), [&](const QueuedFrame& q) {
            return q.state && q.state->channel == frame.state->channel;
        });
        if (last != frames_.rend() && !last->raw) {
            *last = frame;
            return Added::Replaced;
        }
    }
    frames_.push_back(frame);
    return Added::Queued;
}

QueuedFrame WishQueue::takeFront()
{
    QueuedFrame first = std::move(frames_.front());
    frames_.pop_front();
    if (first.raw)
        --rawFrames_;
    return first;
}

std::size_t WishQueue::clear()
{
    const std::size_t dropped = frames_.size();
    frames_.clear();
    rawFrames_ = 0;
    return dropped;
}

} // namespace mqtt
