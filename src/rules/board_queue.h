// SPDX-License-Identifier: MIT
#pragma once

#include "rules/command_plan.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace rules {

// The frames waiting for one board's line under the board's rules, with two
// views of the board: what it is wished to be once every waiting frame is
// out (commands are planned against it) and what the line has seen (the
// interlock and dead time are held against it, see nextOnLine).
//
// A frame for a channel is a wish for its state: while it waits, a newer
// one for the same channel takes its place, so a line that stalls and comes
// back gets each channel's latest state once, never a backlog of old
// switching. A raw frame is kept as it is, in its turn, and a frame that
// comes after a raw frame for its channel queues behind it; raw frames are
// capped.
class BoardQueue
{
  public:
    static constexpr std::size_t kMaxRawFrames = 16;

    explicit BoardQueue(Rules rules = {});

    const Rules& rules() const { return rules_; }
    const Board& wished() const { return wished_; }
    const Board& line() const { return line_; }
    bool empty() const { return frames_.empty(); }
    std::size_t size() const { return frames_.size(); }

    // Plans command and queues its frames, as wished at now; the plan,
    // refused also when kMaxRawFrames raw frames already wait.
    Plan submit(const Command& command, TimePoint now = Clock::now());

    // The frame to send next and the time it may go; nothing while no
    // frame waits.
    std::optional<LineStep> next(TimePoint now) const;
    // step's frame went out at `at` (a queued frame leaves the queue).
    void sent(const LineStep& step, TimePoint at);

    // step's frame may or may not have reached the board (the line took
    // none of it, or not all in time): the channel's state is no longer
    // known, on the line nor as wished unless a newer frame for it waits,
    // and a queued frame leaves the queue.
    void notTaken(const LineStep& step);

    // Forgets the waiting frames (a stop): what was wished is what the line
    // has. How many frames were dropped.
    std::size_t dropWaiting();

    // Takes out every frame that has waited since before `before` (a wish
    // the line has not taken for too long): the line is as it was, and so
    // is what is wished of each such channel. The frames taken out, front
    // first.
    std::vector<PlannedFrame> takeOutWaitingSince(TimePoint before);

    // When the earliest pulse under way ends.
    std::optional<TimePoint> nextPulseEnd() const;
    // Every pulse that has ended by now becomes an OFF at the head of the
    // queue, unless a newer frame for its channel already waits (that frame
    // decides). The channels switched off.
    std::vector<int> endPulses(TimePoint now);

    // The line is gone (a port unplugged): the waiting frames are dropped,
    // and what the board holds is no longer known, nor what was wished; the
    // groups' last OFFs still count.
    // How many frames were dropped.
    std::size_t lineLost();

  private:
    struct Waiting
    {
        PlannedFrame frame;
        // Since when it has been wished (a newer wish in its place restarts it).
        TimePoint since;
    };

    void add(const PlannedFrame& frame, TimePoint now);
    void wish(const PlannedFrame& frame);
    bool waitsFor(int channel) const;

    Rules rules_;
    Board wished_;
    Board line_;
    std::deque<Waiting> frames_;
    std::size_t rawFrames_ = 0;
};

} // namespace rules
