// SPDX-License-Identifier: MIT
#include "config/duration.h"

#include <QRegularExpression>
#include <cmath>

namespace config {

std::optional<std::chrono::milliseconds> durationValue(const QString& text)
{
    // Group 1 is the number and group 2 the unit. Units are case-sensitive, so "2S" is refused.
    static const QRegularExpression written(
        QStringLiteral("^\\s*([0-9]{1,9}\\.?[0-9]{0,9}|\\.[0-9]{1,9})\\s*(ms|s|min|h)\\s*$"));
    const auto match = written.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString unit = match.captured(2);
    // The pattern lets only four units through, so the last branch is hours. "1.5min" is 1.5 times
    // 60000, or 90000 ms.
    const double perUnit = unit == u"ms" ? 1.0 : unit == u"s" ? 1e3 : unit == u"min" ? 6e4 : 3.6e6;
    return std::chrono::milliseconds(std::llround(match.captured(1).toDouble() * perUnit));
}

QString durationExamples()
{
    return QStringLiteral("such as \"0.5s\", \"500ms\", \"2min\" or \"1h\"");
}

} // namespace config
