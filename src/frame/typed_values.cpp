// SPDX-License-Identifier: MIT
#include "frame/typed_values.h"

#include "cli/messages.h"
#include "frame/channel_texts.h"
#include "frame/check.h"
#include "frame/field_value.h"

#include <QRegularExpression>

namespace frame {

// Checks typed channels and frame bytes before they become numbers. channelList builds on
// channelNumber, and hexFrame on hexByte and checkByte. The single-value readers return nothing on
// bad input, and the list and frame readers turn that into a message naming the text at fault.
std::optional<std::uint8_t> channelNumber(const QString& text)
{
    // toInt alone would also take a sign, as in "+5". Three digits cannot overflow an int, and
    // "005" reads as 5.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,3}$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    const int channel = text.toInt();
    if (channel < 1 || channel > kChannelCount)
        return std::nullopt;
    return static_cast<std::uint8_t>(channel);
}

std::variant<std::vector<std::uint8_t>, QString> channelList(const QString& text)
{
    const QString wanted =
        QStringLiteral("channels are %1, as 5, 1-4 or 1-4,7").arg(channelRange());
    std::vector<std::uint8_t> channels;
    // Empty parts are kept by split, so "1,,2" is refused at its empty middle part.
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QStringList ends = part.split(QLatin1Char('-'));
        if (ends.size() > 2)
            return cli::badValue(QStringLiteral("channel range"), part, wanted);
        // A part without a dash has one end, which serves as both first and last: "5" runs from 5
        // to 5.
        const auto first = channelNumber(ends.constFirst());
        const auto last = channelNumber(ends.constLast());
        if (!first || !last)
            return cli::badValue(ends.size() == 1 ? QStringLiteral("channel")
                                                  : QStringLiteral("channel range"),
                                 part, wanted);
        if (*first > *last)
            return cli::badValue(
                QStringLiteral("channel range"), part,
                QStringLiteral("write the lower channel first, as %1-%2").arg(*last).arg(*first));
        // Repeats are kept, so "1-3,2" gives 1, 2, 3, 2.
        for (int channel = *first; channel <= *last; ++channel)
            channels.push_back(static_cast<std::uint8_t>(channel));
    }
    return channels;
}

std::optional<std::uint8_t> hexByte(const QString& text)
{
    // byteValue alone would take "000AA"; on the command line that is more
    // likely a typing slip than a byte.
    if (text.isEmpty() || text.size() > 2)
        return std::nullopt;
    return byteValue(text);
}

std::variant<Frame, QString> hexFrame(const QStringList& byteTexts, bool fixCheck)
{
    Frame bytes{};
    // The exact count makes the fixed indexes below valid for both the texts and the bytes.
    if (byteTexts.size() != static_cast<qsizetype>(bytes.size()))
        return QStringLiteral("a raw frame is exactly five hexadecimal bytes, "
                              "for example AA AA 05 AA AF");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const QString& text = byteTexts[static_cast<qsizetype>(i)];
        const auto byte = hexByte(text);
        if (!byte)
            return cli::badValue(QStringLiteral("byte"), text,
                                 QStringLiteral("write each byte as hexadecimal 00 to FF"));
        bytes[i] = *byte;
    }
    // The fifth byte must be readable even though it is replaced here: AA AA 05 AA 00 becomes AA
    // AA 05 AA AF. Without fixCheck the bytes stay as typed, whether or not the check byte
    // matches.
    if (fixCheck) {
        const auto check = checkByte(bytes[2], bytes[3]);
        if (!check)
            return QStringLiteral("--fix-check knows the check byte only for commands "
                                  "55, AA and 66, not %1")
                .arg(byteTexts[3]);
        bytes[4] = *check;
    }
    return bytes;
}

} // namespace frame
