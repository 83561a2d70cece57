// SPDX-License-Identifier: MIT
#include "frame/byte_text.h"

namespace frame {

// Writes bytes as upper-case hexadecimal, either in fixed two-digit form for frames or without
// leading zeros for the receive log.
QString hexText(std::uint32_t value)
{
    return QString::number(value, 16).toUpper();
}

QString byteText(std::uint8_t byte)
{
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

QString frameText(const Frame& bytes)
{
    return bytesText(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString bytesText(QByteArrayView bytes)
{
    QString text;
    // Two digits and a space for each byte.
    text.reserve(bytes.size() * 3);
    for (const char byte : bytes) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += byteText(static_cast<std::uint8_t>(byte));
    }
    return text;
}

QString receiveEntries(QByteArrayView block, bool logIsEmpty)
{
    QString entries;
    entries.reserve(block.size() * 4);
    for (const char byte : block) {
        // For bytes 05 AF an empty log gets "5  AF", a filled one "  5  AF".
        if (!(logIsEmpty && entries.isEmpty()))
            entries += QStringLiteral("  ");
        // Without the cast, a signed char AF would widen to FFFFFFAF.
        entries += hexText(static_cast<unsigned char>(byte));
    }
    return entries;
}

} // namespace frame
