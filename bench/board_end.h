// SPDX-License-Identifier: MIT
#pragma once
// The board's end of a pseudo-terminal as the MQTT benchmarks watch it: when a frame's
// first byte arrives there, on the benchmark's own clock.

#include "support/pty_pair.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <poll.h>

namespace bench {

// Waits up to timeoutMs for the first byte at the board's end; the milliseconds since
// start, or -1. The rest of the frame is read too (into frame when given), so that the
// next wait starts on an empty line.
inline double firstByteAfter(PtyPair& board, const QElapsedTimer& start,
                             QByteArray* frame = nullptr, int timeoutMs = 5000)
{
    pollfd watch{board.masterFd(), POLLIN, 0};
    if (::poll(&watch, 1, timeoutMs) != 1 || !(watch.revents & POLLIN))
        return -1;
    const double ms = static_cast<double>(start.nsecsElapsed()) / 1e6;
    const QByteArray bytes = board.read(5, 2000);
    if (frame)
        *frame = bytes;
    return ms;
}

} // namespace bench
