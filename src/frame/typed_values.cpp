// SPDX-License-Identifier: MIT
#include "frame/typed_values.h"

#include "frame/check.h"
#include "frame/field_value.h"

#include <QRegularExpression>

namespace frame {

std::optional<std::uint8_t> channelNumber(const QString& text)
{
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,3}$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    const int channel = text.toInt();
    if (channel < 1 || channel > kChannelCount)
        return std::nullopt;
    return static_cast<std::uint8_t>(channel);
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
    if (byteTexts.size() != static_cast<qsizetype>(bytes.size()))
        return QStringLiteral("a raw frame is exactly five hexadecimal bytes, "
                              "for example AA AA 05 AA AF");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const QString& text = byteTexts[static_cast<qsizetype>(i)];
        const auto byte = hexByte(text);
        if (!byte)
            return QStringLiteral("bad byte \"%1\": write each byte as hexadecimal 00 to FF")
                .arg(text);
        bytes[i] = *byte;
    }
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
