// SPDX-License-Identifier: MIT
#include "web/failure_limiter.h"

#include <algorithm>

namespace web {
namespace {

// Counts failures per address key and works out how long each key must wait. failed() records a
// failure and sets the end of the pause, while pause() only reads what is left of it. Both take
// the time from the caller, so successive calls should pass times of the same steady clock.
// makeRoom() runs before a new key is added and keeps the table within its limit.
std::chrono::seconds roundedUp(FailureLimiter::Clock::duration duration)
{
    return std::chrono::ceil<std::chrono::seconds>(duration);
}

} // namespace

QString failureKey(const QHostAddress& address)
{
    // isV4 is also set for an IPv4 address mapped into IPv6, so both spellings share one key.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), 0);
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

std::chrono::seconds FailureLimiter::pause(const QString& key, Clock::time_point now) const
{
    const auto found = addresses_.find(key);
    if (found == addresses_.end() || found->second.pausedUntil <= now)
        return std::chrono::seconds(0);
    // Rounded up, so 200 ms left counts as one second and never as zero, which would mean "may try
    // now".
    return roundedUp(found->second.pausedUntil - now);
}

std::chrono::seconds FailureLimiter::failed(const QString& key, Clock::time_point now)
{
    auto found = addresses_.find(key);
    // A key quiet for forgetAfter starts over at a count of zero, with its free failures restored.
    if (found != addresses_.end() && now - found->second.last >= rules_.forgetAfter) {
        addresses_.erase(found);
        found = addresses_.end();
    }
    if (found == addresses_.end()) {
        makeRoom(now);
        found = addresses_.emplace(key, Failures{}).first;
    }
    Failures& failures = found->second;
    failures.last = now;
    // With the default rules the sixth failure gives beyond = 1 and a pause of 1 s, the seventh 2
    // s, the eighth 4 s.
    const int beyond = ++failures.count - rules_.freeFailures;
    if (beyond <= 0)
        return std::chrono::seconds(0);
    // Doubling from the first pause, stopped at the longest before it overflows.
    std::chrono::seconds pause = rules_.firstPause;
    for (int i = 1; i < beyond && pause < rules_.longestPause; ++i)
        pause *= 2;
    // The last doubling can overshoot: 256 s becomes 512 s, which is cut to 300 s.
    pause = std::min(pause, rules_.longestPause);
    failures.pausedUntil = now + pause;
    return pause;
}

void FailureLimiter::makeRoom(Clock::time_point now)
{
    if (addresses_.size() < rules_.maxAddresses)
        return;
    // A key still paused stays here even when its last failure is old enough to forget.
    std::erase_if(addresses_, [&](const auto& entry) {
        return now - entry.second.last >= rules_.forgetAfter && entry.second.pausedUntil <= now;
    });
    if (addresses_.size() < rules_.maxAddresses)
        return;
    const auto oldest =
        std::min_element(addresses_.begin(), addresses_.end(), [](const auto& a, const auto& b) {
            return a.second.last < b.second.last;
        });
    addresses_.erase(oldest);
}

} // namespace web
