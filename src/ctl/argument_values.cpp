/*
 * Reads single words of the command line as channel numbers, bytes and durations. Each reader
 * returns no value for a word it refuses, so the caller words the error. The functions share no
 * state and can be called in any order.
 */
#include "ctl/argument_values.h"

#include "frame/check.h"
#include "frame/field_value.h"

#include <QRegularExpression>
#include <cmath>

namespace ctl {

std::optional<std::uint8_t> channelNumber(const QString& text)
{
    // Three digits at most, so toInt cannot overflow; "007" is read as 7 and "+7" is refused.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,3}$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    const int channel = text.toInt();
    if (channel < 1 || channel > frame::kChannelCount)
        return std::nullopt;
    return static_cast<std::uint8_t>(channel);
}

std::optional<std::uint8_t> hexByte(const QString& text)
{
    // byteValue alone would take "000AA"; on the command line that is more
    // likely a typing slip than a byte.
    if (text.isEmpty() || text.size() > 2)
        return std::nullopt;
    return frame::byteValue(text);
}

std::optional<std::chrono::milliseconds> secondsValue(const QString& text)
{
    static const QRegularExpression decimal(QStringLiteral("^([0-9]{1,9}\\.?[0-9]*|\\.[0-9]+)$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    const double seconds = text.toDouble();
    // Rounds to whole milliseconds: "0.0006" gives 1.
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

QString secondsText(std::chrono::milliseconds duration)
{
    return QString::number(static_cast<double>(duration.count()) / 1000.0, 'g', 12);
}

} // namespace ctl
