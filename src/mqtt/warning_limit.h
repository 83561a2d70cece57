// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace mqtt {

// Lets a few warnings a minute through, so that a flood of bad messages
// cannot fill the log; the first warning after a quiet spell says how many
// were held back.
class WarningLimit
{
  public:
    using Clock = std::chrono::steady_clock;

    WarningLimit(int perWindow, std::chrono::milliseconds window)
        : perWindow_(perWindow), window_(window)
    {
    }

    // The line to log for a warning raised at now, or nothing when it is held back.
    std::optional<QString> admit(const QString& warning, Clock::time_point now);

  private:
    int perWindow_;
    std::chrono::milliseconds window_;
    std::optional<Clock::time_point> windowStart_;
    int shownInWindow_ = 0;
    int heldBack_ = 0;
};

} // namespace mqtt
