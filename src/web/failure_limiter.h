// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QString>
#include <chrono>
#include <cstddef>
#include <unordered_map>

namespace web {

// The key an address's failed logins are counted under: the address itself
// for IPv4, its /64 for IPv6 (one machine usually holds a whole /64).
QString failureKey(const QHostAddress& address);

// How failed logins are paid for.
struct FailureRules
{
    int freeFailures = 5;
    std::chrono::seconds firstPause{1};
    std::chrono::seconds longestPause{300};
    std::chrono::seconds forgetAfter{900};
    // Beyond this many addresses the one that failed longest ago goes.
    std::size_t maxAddresses = 10'000;
};

// Slows an address that keeps failing to log in: a few failures are free,
// each further one doubles the pause before its next try is checked, and an
// address that stops failing is forgotten. A plain clock-driven counter,
// not thread-safe: its owner holds the lock.
class FailureLimiter
{
  public:
    using Clock = std::chrono::steady_clock;
    using Rules = FailureRules;

    explicit FailureLimiter(Rules rules = {}) : rules_(rules) {}

    // How long key must still wait before a try is checked; zero when it may try now.
    std::chrono::seconds pause(const QString& key, Clock::time_point now) const;
    // Counts a failure of key; the pause it now has to wait (zero while free).
    std::chrono::seconds failed(const QString& key, Clock::time_point now);
    std::size_t size() const { return addresses_.size(); }

  private:
    struct Failures
    {
        int count = 0;
        Clock::time_point last;
        Clock::time_point pausedUntil;
    };

    void makeRoom(Clock::time_point now);

    Rules rules_;
    std::unordered_map<QString, Failures> addresses_;
};

} // namespace web
