// SPDX-License-Identifier: MIT
#include "serial/line_room.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#endif

namespace serial {

// Blocks in poll() on the descriptor and sorts what it reports into a LineRoom, working out the
// time left afresh on every turn.
LineRoom waitForRoom(int fd, QDeadlineTimer deadline)
{
#ifdef Q_OS_UNIX
    if (fd < 0)
        return LineRoom::Gone;
    for (;;) {
        pollfd watched{fd, POLLOUT, 0};
        // An expired deadline gives 0, a single look without waiting; one that never expires gives
        // -1.
        const qint64 left = deadline.remainingTime();
        const int ready = ::poll(&watched, 1, left < 0 ? -1 : static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return LineRoom::Gone;
        }
        // An error flag can arrive together with POLLOUT, so loss is tested first.
        if (watched.revents & (POLLHUP | POLLERR | POLLNVAL))
            return LineRoom::Gone;
        if (watched.revents & POLLOUT)
            return LineRoom::Ready;
        if (deadline.hasExpired())
            return LineRoom::TimedOut;
    }
#else
    Q_UNUSED(fd);
    Q_UNUSED(deadline);
    return LineRoom::Ready;
#endif
}

} // namespace serial
