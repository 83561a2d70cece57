// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

namespace mqtt {

// How long to wait before the next attempt to reach the broker after
// failedAttempts failures in a row: 1 s, doubling, at most 30 s.
std::chrono::milliseconds reconnectDelay(int failedAttempts);

} // namespace mqtt
