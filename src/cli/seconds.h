// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace cli {

// A plain decimal number of seconds ("2", "0.5", ".2"), to the millisecond,
// as every program's options take it. Signs, exponents and words like "inf"
// are refused: scripts should get an error, not a surprise.
std::optional<std::chrono::milliseconds> secondsValue(const QString& text);

// Seconds written back for messages: 200 ms reads "0.2".
QString secondsText(std::chrono::milliseconds duration);

} // namespace cli
