// SPDX-License-Identifier: MIT
#include "rules/board_queue.h"

#include "frame/byte_text.h"

#include <algorithm>
#include <utility>

namespace rules {

// Queues frames for one line and keeps two views of the board in step with them. submit plans
// against wished_ and add updates it at once, while line_ changes only in sent, notTaken,
// endPulses and lineLost. The caller takes a step from next, tries it, then hands it to sent or
// notTaken before the front of the queue changes, since both pop the front without comparing it.
// rawFrames_ must equal the number of raw frames in frames_.
BoardQueue::BoardQueue(Rules rules) : rules_(std::move(rules)) {}

Plan BoardQueue::submit(const Command& command, TimePoint now)
{
    Plan plan = planCommand(rules_, wished_, command);
    auto* schedule = std::get_if<Schedule>(&plan);
    if (!schedule)
        return plan;
    const auto raws = std::count_if(schedule->frames.begin(), schedule->frames.end(),
                                    [](const PlannedFrame& f) { return f.raw; });
    // The check comes before anything is queued, so a refusal leaves the queue and wished_ as they
    // were. With 15 raw frames waiting, one more makes 16 and passes; with 16 it makes 17 and is
    // refused.
    if (rawFrames_ + static_cast<std::size_t>(raws) > kMaxRawFrames)
        return Refusal{QStringLiteral("%1 raw frames already wait for the line, so frame %2 is "
                                      "not queued")
                           .arg(rawFrames_)
                           .arg(frame::frameText(command.raw))};
    for (const PlannedFrame& frame : schedule->frames)
        add(frame, now);
    return plan;
}

void BoardQueue::add(const PlannedFrame& frame, TimePoint now)
{
    wish(frame);
    if (frame.raw) {
        frames_.push_back({frame, now});
        ++rawFrames_;
        return;
    }
    // Only the channel's last waiting frame may be replaced: one before a
    // raw frame for the channel would then be undone by that raw frame.
    const auto last = std::find_if(frames_.rbegin(), frames_.rend(), [&](const Waiting& q) {
        return q.frame.on && q.frame.channel == frame.channel;
    });
    // A replacement keeps the old frame's place but restarts its time, so frames_ is not ordered
    // by age. With ON for 3 and then a raw OFF for 3 waiting, a new ON for 3 goes to the back.
    if (last != frames_.rend() && !last->frame.raw)
        *last = {frame, now};
    else
        frames_.push_back({frame, now});
}

bool BoardQueue::waitsFor(int channel) const
{
    return std::any_of(frames_.begin(), frames_.end(),
                       [&](const Waiting& q) { return q.frame.on && q.frame.channel == channel; });
}

void BoardQueue::wish(const PlannedFrame& frame)
{
    // A raw frame that is no switch has channel 0, which has no place in the array.
    if (frame.on)
        wished_.on[frame.channel - 1] = *frame.on;
}

std::optional<LineStep> BoardQueue::next(TimePoint now) const
{
    if (frames_.empty())
        return std::nullopt;
    return nextOnLine(rules_, line_, frames_.front().frame, now);
}

void BoardQueue::sent(const LineStep& step, TimePoint at)
{
    noteSent(rules_, line_, step.frame, at);
    // An inserted OFF was never in the queue: the ON it clears the way for stays at the front.
    if (step.inserted || frames_.empty())
        return;
    if (frames_.front().frame.raw)
        --rawFrames_;
    frames_.pop_front();
}

void BoardQueue::notTaken(const LineStep& step)
{
    if (!step.inserted && !frames_.empty()) {
        if (frames_.front().frame.raw)
            --rawFrames_;
        frames_.pop_front();
    }
    if (!step.frame.on)
        return;
    const int channel = step.frame.channel;
    line_.on[channel - 1].reset();
    line_.pulseEnds.erase(channel);
    // The pop has to come before this test, or the failed frame would itself count as waiting and
    // its wish would stand.
    if (!waitsFor(channel))
        wished_.on[channel - 1].reset();
}

std::vector<PlannedFrame> BoardQueue::takeOutWaitingSince(TimePoint before)
{
    std::vector<PlannedFrame> taken;
    for (auto waiting = frames_.begin(); waiting != frames_.end();) {
        if (waiting->since >= before) {
            ++waiting;
            continue;
        }
        taken.push_back(waiting->frame);
        if (waiting->frame.raw)
            --rawFrames_;
        waiting = frames_.erase(waiting);
    }
    // What a channel is wished to be goes back to what the line has, unless
    // a newer frame for it still waits (one queued behind a raw frame).
    for (const PlannedFrame& frame : taken) {
        if (frame.on && !waitsFor(frame.channel))
            wished_.on[frame.channel - 1] = line_.on[frame.channel - 1];
    }
    return taken;
}

std::size_t BoardQueue::dropWaiting()
{
    const std::size_t dropped = frames_.size();
    frames_.clear();
    rawFrames_ = 0;
    // Only the states are copied; pulses under way stay in line_ and still end with an OFF.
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
        if (waitsFor(channel))
            continue;
        // An OFF never breaks an interlock, so it may pass every waiting frame.
        const PlannedFrame off = switchFrame(channel, false);
        wish(off);
        // Each OFF goes in front of the one before, so pulses of 2 and 5 ending together leave as
        // 5, then 2, while ended lists 2, then 5.
        frames_.push_front({off, now});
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
