// SPDX-License-Identifier: MIT
#include "mqtt/warning_limit.h"

namespace mqtt {

// The count held back outlasts its window. With two shown per window and five raised, three are
// held back, and the first warning of the next window is let through with that 3 added.
std::optional<QString> WarningLimit::admit(const QString& warning, Clock::time_point now)
{
    if (!windowStart_ || now - *windowStart_ >= window_) {
        windowStart_ = now;
        shownInWindow_ = 0;
    }
    if (shownInWindow_ >= perWindow_) {
        ++heldBack_;
        return std::nullopt;
    }
    ++shownInWindow_;
    if (heldBack_ == 0)
        return warning;
    const QString line = QStringLiteral("%1 (%2 more warnings held back before this one)")
                             .arg(warning)
                             .arg(heldBack_);
    heldBack_ = 0;
    return line;
}

} // namespace mqtt
