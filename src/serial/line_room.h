// SPDX-License-Identifier: MIT
#pragma once

#include <QDeadlineTimer>

namespace serial {

// What became of a wait for room on a line's output.
enum class LineRoom {
    Ready,    // the system takes at least one more byte now
    TimedOut, // the line took nothing until the deadline: back-pressure, not a loss
    Gone,     // hung up, device gone or an I/O error: the line is lost
};

// How long a frame waits for a line that takes no bytes (a stalled board, a
// paused simulator, a slow line full of earlier frames) before it is given
// up unsent. Long enough for a real line at 2400 baud to carry a full
// system buffer of earlier frames' bytes a good way down; short enough for
// a user to see a clear message instead of a frozen window.
inline constexpr int kRoomWaitMs = 2000;

// Waits until the descriptor can take a byte, the deadline passes or the
// line is gone. A signal arriving meanwhile does not end the wait early.
LineRoom waitForRoom(int fd, QDeadlineTimer deadline);

} // namespace serial
