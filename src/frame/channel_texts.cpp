// SPDX-License-Identifier: MIT
#include "frame/channel_texts.h"

#include "frame/byte_text.h"
#include "frame/check.h"

namespace frame {

// Derives the wording from kChannelCount, in decimal for the range and the board kind, in
// hexadecimal for the last scan channel.
QString channelRange(QStringView between)
{
    return QStringLiteral("1%1%2").arg(between).arg(kChannelCount);
}

QString boardKind()
{
    return QStringLiteral("%1-channel").arg(kChannelCount);
}

QString lastScanChannelText()
{
    return byteText(static_cast<std::uint8_t>(kChannelCount));
}

} // namespace frame
