// SPDX-License-Identifier: MIT
#include "mqtt_common/reconnect_delay.h"

#include <algorithm>

namespace mqtt {

std::chrono::milliseconds reconnectDelay(int failedAttempts)
{
    constexpr std::chrono::milliseconds cap{30'000};
    std::chrono::milliseconds delay{1'000};
    for (int i = 0; i < failedAttempts && delay < cap; ++i)
        delay *= 2;
    return std::min(delay, cap);
}

} // namespace mqtt
