// SPDX-License-Identifier: MIT
#include "mqtt_common/reconnect_delay.h"

#include <algorithm>

namespace mqtt {

// Starts at 500 ms, doubles once per failure up to the cap, then scales by a factor between one
// half and one.
std::chrono::milliseconds reconnectDelay(int failedAttempts, double jitter)
{
    std::chrono::milliseconds delay{500};
    // Stopping at the cap keeps a huge count from overflowing; three failures give 500, 1000,
    // 2000, 4000.
    for (int i = 0; i < failedAttempts && delay < kLongestReconnectDelay; ++i)
        delay *= 2;
    delay = std::min(delay, kLongestReconnectDelay);
    const double kept = 1.0 - std::clamp(jitter, 0.0, 1.0) / 2.0;
    return std::chrono::milliseconds(
        static_cast<long long>(static_cast<double>(delay.count()) * kept));
}

} // namespace mqtt
