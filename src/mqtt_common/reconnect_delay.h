// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

namespace mqtt {

// The longest wait between two attempts to reach the broker: whatever the
// outage's length, a link is back within this (and the attempt's own time)
// of the broker's return.
inline constexpr std::chrono::milliseconds kLongestReconnectDelay{4000};

// How long to wait before the next attempt after failedAttempts failures in
// a row: 0.5 s, doubling, at most kLongestReconnectDelay, each shortened by
// up to half by jitter (0 to 1), so that a hundred bridges that lost one
// broker do not all knock at the same millisecond when it returns.
std::chrono::milliseconds reconnectDelay(int failedAttempts, double jitter);

} // namespace mqtt
