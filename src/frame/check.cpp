// SPDX-License-Identifier: MIT
#include "frame/check.h"

namespace frame {

// Builds command frames whose check byte is the channel XOR the command. commandDigit decides
// which commands are known, and its empty result passes through checkByte to commandFrame, so an
// unknown command yields no frame.
std::optional<int> commandDigit(std::int32_t commandValue)
{
    switch (commandValue) {
    case kCommandOff:
        return 0x5;
    case kCommandOn:
        return 0xA;
    case kCommandThird:
        return 0x6;
    default:
        return std::nullopt;
    }
}

QString paddedChannel(const QString& channelText)
{
    if (channelText.isEmpty())
        return QStringLiteral("00");
    if (channelText.size() == 1)
        return QLatin1Char('0') + channelText;
    return channelText;
}

std::optional<std::uint8_t> checkByte(std::uint8_t channel, std::uint8_t command)
{
    if (!commandDigit(command))
        return std::nullopt;
    // Channel 05 gives AF with command AA and 50 with command 55.
    return static_cast<std::uint8_t>(channel ^ command);
}

std::optional<Frame> commandFrame(std::uint8_t channel, std::uint8_t command)
{
    const auto check = checkByte(channel, command);
    if (!check)
        return std::nullopt;
    return Frame{kHeaderByte, kHeaderByte, channel, command, *check};
}

} // namespace frame
