// SPDX-License-Identifier: MIT
#include "cli/seconds.h"

#include <QRegularExpression>
#include <cmath>

namespace cli {

std::optional<std::chrono::milliseconds> secondsValue(const QString& text)
{
    // Compiled once, on the first call. The second alternative lets a number start with its point.
    static const QRegularExpression decimal(QStringLiteral("^([0-9]{1,9}\\.?[0-9]*|\\.[0-9]+)$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    const double seconds = text.toDouble();
    // Rounded to the nearest millisecond, not cut: "1.0006" gives 1001.
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

QString secondsText(std::chrono::milliseconds duration)
{
    // The 'g' format drops trailing zeros: 1500 ms reads "1.5", 2000 ms "2".
    return QString::number(static_cast<double>(duration.count()) / 1000.0, 'g', 12);
}

} // namespace cli
