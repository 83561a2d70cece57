// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace config {

// A time as a config file writes it: a decimal number and its unit, "500ms",
// "0.5s", "1.5min" or "24h" (blanks between allowed), to the millisecond.
// Signs, exponents and numbers without a unit are refused.
std::optional<std::chrono::milliseconds> durationValue(const QString& text);

// "such as \"0.5s\", \"500ms\", \"2min\" or \"1h\"": what a duration looks like.
QString durationExamples();

} // namespace config
