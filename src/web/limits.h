// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

// What relay-web lets each client have, and what waits for it: every
// request is bounded in bytes and time before the server reads or works.
namespace web::limits {

using namespace std::chrono_literals;

// Request line and headers together; more gets 431.
inline constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// A whole request must arrive within this once its connection is open or
// its first byte came.
inline constexpr std::chrono::seconds kHeaderTimeout = 10s;
// The body, once the headers are in.
inline constexpr std::chrono::seconds kBodyTimeout = 10s;
// A kept-alive connection with no new request is closed after this.
inline constexpr std::chrono::seconds kIdleTimeout = 60s;
// An answer (or a WebSocket's close) the client does not take within this
// is given up, and the connection closed.
inline constexpr std::chrono::seconds kWriteTimeout = 30s;
// A TLS handshake must be done within this.
inline constexpr std::chrono::seconds kHandshakeTimeout = 10s;
// After a refusal that leaves the request unread, its rest is read and
// thrown away for this long (at most kLingerBytes), so that the client
// sees the answer and not a reset connection.
inline constexpr std::chrono::seconds kLingerTimeout = 2s;
inline constexpr std::size_t kLingerBytes = 256 * 1024;

// Connections open at once, in all and from one address; more get 503.
// relay-web.service's LimitNOFILE leaves room for these and the refusals.
inline constexpr int kMaxConnections = 512;
inline constexpr int kMaxConnectionsPerAddress = 128;
// Connections past the caps that are still being told 503; more are
// closed at once.
inline constexpr int kMaxRefusing = 64;
// While the process has no free file descriptor, accepting is tried again
// after this.
inline constexpr std::chrono::milliseconds kAcceptRetry = 250ms;

// The WebSocket is read-only: a message from its client over this closes
// it with 1009.
inline constexpr std::size_t kMaxClientMessage = 512;
// What may wait for one WebSocket reader: changes of the same thing (a
// channel's state, a board's availability) replace each other; past these
// bounds the socket is closed with 1008 and the page reconnects.
inline constexpr std::size_t kMaxQueuedMessages = 256;
inline constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;

// How long stopping waits for clients to take their close before their
// sockets are closed anyway.
inline constexpr std::chrono::milliseconds kStopGrace = 1500ms;

// Counts the connections open, in all and per address, against the caps.
class ConnectionCounter
{
  public:
    ConnectionCounter(int maxTotal = kMaxConnections, int maxPerAddress = kMaxConnectionsPerAddress)
        : maxTotal_(maxTotal), maxPerAddress_(maxPerAddress)
    {
    }

    // Takes a place for a connection from address; false (and nothing
    // taken) when either cap is reached.
    bool tryOpen(const std::string& address);
    // Gives back a place tryOpen took.
    void close(const std::string& address);

    int total() const { return total_; }
    int from(const std::string& address) const;

  private:
    int maxTotal_;
    int maxPerAddress_;
    int total_ = 0;
    std::map<std::string, int> perAddress_;
};

} // namespace web::limits
