// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace frame {

inline constexpr std::uint8_t kHeaderByte = 0xAA;
inline constexpr std::uint8_t kCommandOn = 0xAA;
inline constexpr std::uint8_t kCommandOff = 0x55;
inline constexpr std::uint8_t kCommandThird = 0x66;
inline constexpr int kChannelCount = 16;

using Frame = std::array<std::uint8_t, 5>;

// The repeated digit of a command the board checks (5 for 55, A for AA,
// 6 for 66); nothing for any other command value, whose check byte the
// program leaves alone.
std::optional<int> commandDigit(std::int32_t commandValue);

// The check digit the board expects for one hexadecimal digit of the channel.
// Each digit is checked on its own, so this is the same as XOR-ing the whole
// channel byte with the command byte.
inline int checkDigit(int channelDigitValue, int commandDigit)
{
    return channelDigitValue ^ commandDigit;
}

// The channel field brought to at least two characters: empty becomes "00",
// a single character gets a 0 in front, anything longer is left as it is.
QString paddedChannel(const QString& channelText);

// The check byte of a frame for a known command, nothing for other commands.
std::optional<std::uint8_t> checkByte(std::uint8_t channel, std::uint8_t command);

// A complete frame for a known command (header, channel, command, check byte);
// nothing for a command whose check byte is not known.
std::optional<Frame> commandFrame(std::uint8_t channel, std::uint8_t command);

} // namespace frame
