// SPDX-License-Identifier: MIT
#include "ctl/ruled_frames.h"

#include "rules/board_queue.h"

namespace ctl {

// Works out when each frame of a run goes by playing the run through before anything is sent. All
// commands go into a rules::BoardQueue first, then one loop takes frames out at simulated times
// and records bytes, waits and pulse pairs. lineFree, the earliest moment the next frame may go,
// drives the loop. No real clock is read.
std::variant<RuledFrames, cli::UsageError> ruledFrames(const rules::Rules& rules,
                                                       const std::vector<rules::Command>& commands,
                                                       std::chrono::milliseconds gap)
{
    RuledFrames ruled;
    rules::BoardQueue queue(rules);
    for (const rules::Command& command : commands) {
        const rules::Plan plan = queue.submit(command);
        // One refusal drops the whole run, including commands already queued, since no frame has
        // been taken out yet.
        if (const auto* refusal = std::get_if<rules::Refusal>(&plan))
            return cli::UsageError{refusal->reason};
        const QString& notice = std::get<rules::Schedule>(plan).notice;
        if (!notice.isEmpty())
            ruled.notice = notice;
    }

    // The run played through on a clock of its own: each frame as soon as
    // the line and the rules let it go, each pulse's OFF when it is due.
    const rules::TimePoint start{};
    rules::TimePoint lineFree = start;
    rules::TimePoint lastSent = start;
    std::map<int, std::size_t> pulsedOn;
    while (true) {
        const auto step = queue.next(lineFree);
        const auto pulseEnd = queue.nextPulseEnd();
        // A pulse end due no later than the next frame is handled first, and the queue is then
        // asked again, because ending a pulse can change what goes next.
        if (pulseEnd && (!step || *pulseEnd <= step->at)) {
            lineFree = std::max(lineFree, *pulseEnd);
            queue.endPulses(lineFree);
            continue;
        }
        // Reached only when no pulse end is pending either, so the run is complete.
        if (!step)
            break;
        const std::size_t index = ruled.frames.size();
        const rules::PlannedFrame& sent = step->frame;
        // Erasing the entry pairs an ON with one OFF at most; a later OFF without a new ON stays
        // unpaired.
        if (sent.on == false)
            if (const auto on = pulsedOn.find(sent.channel); on != pulsedOn.end()) {
                ruled.pulseOffs[index] = on->second;
                pulsedOn.erase(on);
            }
        if (sent.on == true && (sent.pulse || rules.pulses.contains(sent.channel)))
            pulsedOn[sent.channel] = index;
        ruled.frames.push_back(sent.bytes);
        // Measured from send to send: with a 200 ms gap, a frame the rules hold until 500 ms after
        // the last one gets 500.
        ruled.waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
            index == 0 ? std::chrono::milliseconds(0) : step->at - lastSent));
        lastSent = step->at;
        queue.sent(*step, step->at);
        lineFree = step->at + gap;
    }
    return ruled;
}

} // namespace ctl
