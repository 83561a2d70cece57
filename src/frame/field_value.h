// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace frame {

// A frame field's text read as a hexadecimal number: digits 0-9 and A-F in
// either case, any number of leading zeros, at most eight significant
// digits, taken as a 32-bit signed number (so FFFFFFFF reads as -1, which is
// no byte). Anything else has no value.
std::optional<std::int32_t> fieldValue(QStringView text);

// The byte a field stands for on the line: its value when that lies in 0..FF.
std::optional<std::uint8_t> byteValue(QStringView text);

// The value of a single hexadecimal digit, or nothing for any other character.
std::optional<int> digitValue(QChar digit);

} // namespace frame
