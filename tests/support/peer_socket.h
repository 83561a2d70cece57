// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>

// Whether Nagle's algorithm is off (TCP_NODELAY) on the TCP connection that
// another process of ours (a child) holds to 127.0.0.1:peerPort, read from
// a copy of its socket (pidfd_getfd). Nothing, with why, when the process
// holds no such connection or the system lets no copy be made.
struct PeerNoDelay
{
    std::optional<bool> noDelay;
    QString why;
    // The system refused the copy (no pidfd_getfd, or no right to it).
    bool notAllowed = false;
};

PeerNoDelay noDelayOfConnection(qint64 processId, quint16 peerPort);
