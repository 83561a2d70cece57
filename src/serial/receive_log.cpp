/*
 * Turns a block of received bytes into the hexadecimal text that is added to the receive area.
 */
#include "serial/receive_log.h"

#include "frame/field_value.h"

namespace serial {

QString receiveEntries(QByteArrayView block, bool areaIsEmpty)
{
    QString entries;
    // Two spaces and at most two digits make four characters a byte.
    entries.reserve(block.size() * 4);
    for (const char byte : block) {
        // Only the very first entry can find entries still empty.
        if (!(areaIsEmpty && entries.isEmpty()))
            entries += QStringLiteral("  ");
        entries += frame::hexText(static_cast<unsigned char>(byte));
    }
    return entries;
}

} // namespace serial
