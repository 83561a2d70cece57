// SPDX-License-Identifier: MIT
#include "frame/field_value.h"

namespace frame {

// Reads hexadecimal text digit by digit into a 32-bit value, which byteValue then narrows to a
// byte.
std::optional<int> digitValue(QChar digit)
{
    const char16_t c = digit.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return std::nullopt;
}

std::optional<std::int32_t> fieldValue(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    std::uint32_t value = 0;
    int significantDigits = 0;
    for (QChar c : text) {
        const auto digit = digitValue(c);
        if (!digit)
            return std::nullopt;
        // Leading zeros are not counted, so "0000000AA" is still AA.
        if (significantDigits > 0 || *digit != 0)
            ++significantDigits;
        // A ninth significant digit would push the first one out of the 32 bits.
        if (significantDigits > 8)
            return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(*digit);
    }
    return static_cast<std::int32_t>(value);
}

std::optional<std::uint8_t> byteValue(QStringView text)
{
    const auto value = fieldValue(text);
    // Eight digits can read as negative, so both ends are checked before narrowing.
    if (!value || *value < 0 || *value > 0xFF)
        return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

} // namespace frame
