// SPDX-License-Identifier: MIT
#include "rules/board_queue.h"

#include "frame/byte_text.h"

#include <algorithm>
#include <utility>

namespace rules {

BoardQueue::BoardQueue(Rules rules) : rules_(std::move(rules)) {}

Plan BoardQueue::submit(const Command& command)
{
    Plan plan = planCommand(rules_, wished_, command);
    auto* schedule = std::get_if<Schedule>(&plan);
    if (!schedule)
        return plan;
    const auto raws = std::count_if(schedule->frames.begin(), schedule->frames.end(),
                                    [](const PlannedFrame& f) { return f.raw; });
    if (rawFrames_ + static_cast<std::size_t>(raws) > kMaxRawFrames)
        return Refusal{QStringLiteral("%1 raw frames already wait for the line, so frame %2 is "
                                      "not queued")
                           .arg(rawFrames_)
                           .arg(frame::frameText(command.raw))};
    for (const PlannedFrame& frame : schedule->frames)
        add(frame);
    return plan;
}

void BoardQueue::add(const PlannedFrame& frame)
{
    wish(frame);
    if (frame.raw) {
        frames_.push_back(frame);
        ++rawFrames_;
        return;
    }
    // Only the channel's last waiting frame may be replaced: one before a
    // raw frame for the channel would then be undone by that raw frame.
    const auto last = std::find_if(frames_.rbegin(), frames_.rend(), [&](const PlannedFrame& q) {
        return q.on && q.channel == frame.channel;
    });
    if (last != frames_.rend() && !last->raw)
        *last = frame;
    else
        frames_.push_back(frame);
}

void BoardQueue::wish(const PlannedFrame& frame)
{
    if (frame.on)
        wished_.on[frame.channel - 1] = *frame.on;
}

std::optional<LineStep> BoardQueue::next(TimePoint now) const
{
    if (frames_.empty())
        return std::nullopt;
    return nextOnLine(rules_, line_, frames_.front(), now);
}

void BoardQueue::sent(const LineStep& step, TimePoint at)
{
    noteSent(rules_, line_, step.frame, at);
    if (step.inserted || frames_.empty())
        return;
    if (frames_.front().raw)
        --rawFrames_;
    frames_.pop_front();
}

void BoardQueue::notTaken(const LineStep& step)
{
    if (!step.inserted && !frames_.empty()) {
        if (frames_.front().raw)
            --rawFrames_;
        frames_.pop_front();
    }
    if (!step.frame.on)
        return;
    const int channel = step.frame.channel;
    line_.on[channel - 1].reset();
    line_.pulseEnds.erase(channel);
    const bool stillWaiting = std::any_of(frames_.begin(), frames_.end(), [&](const auto& q) {
        return q.on && q.channel == channel;
    });
    if (!stillWaiting)
        wished_.on[channel - 1].reset();
}

std::size_t BoardQueue::dropWaiting()
{
    const std::size_t dropped = frames_.size();
    frames_.clear();
    rawFrames_ = 0;
    wished_.on = line_.on;
    return dropped;
}

std::optional<TimePoint> BoardQueue::nextPulseEnd() const
{
    std::optional<TimePoint> earliest;
    for (const auto& [channel, end] : line_.pulseEnds)
        if (!earliest || end < *earliest)
            earliest = end;
    return earliest;
}

std::vector<int> BoardQueue::endPulses(TimePoint now)
{
    std::vector<int> ended;
    for (auto pulse = line_.pulseEnds.begin(); pulse != line_.pulseEnds.end();) {
        if (pulse->second > now) {
            ++pulse;
            continue;
        }
        const int channel = pulse->first;
        pulse = line_.pulseEnds.erase(pulse);
        const bool newerWish = std::any_of(frames_.begin(), frames_.end(), [&](const auto& q) {
            return q.on && q.channel == channel;
        });
        if (newerWish)
            continue;
        // An OFF never breaks an interlock, so it may pass every waiting frame.
        const PlannedFrame off = switchFrame(channel, false);
        wish(off);
        frames_.push_front(off);
        ended.push_back(channel);
    }
    return ended;
}

std::size_t BoardQueue::lineLost()
{
    const std::size_t dropped = frames_.size();
    frames_.clear();
    rawFrames_ = 0;
    wished_ = Board{};
    // The dead time still runs: a board that comes straight back may still
    // have a motor winding down.
    line_ = Board{{}, std::move(line_.lastOff), {}};
    return dropped;
}

} // namespace rules
