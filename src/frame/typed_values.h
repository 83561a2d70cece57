// SPDX-License-Identifier: MIT
#pragma once

#include "frame/check.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace frame {

// Channels, bytes and frames as a person types them on a command line or in
// a message, read the same way by every program.

// A relay channel as people number them on the board: decimal 1 to 16.
std::optional<std::uint8_t> channelNumber(const QString& text);

// Channels as relay-card tools take them: a channel (5), a range (1-4) or a
// list of both (1-4,7), in the order written. Otherwise the one-line reason.
std::variant<std::vector<std::uint8_t>, QString> channelList(const QString& text);

// One byte of a frame written as one or two hexadecimal digits (00 to FF).
std::optional<std::uint8_t> hexByte(const QString& text);

// A raw frame written as five hexadecimal bytes ("AA AA 05 AA AF"); with
// fixCheck the check byte is worked out (commands 55, AA, 66). Otherwise the
// one-line reason it is refused, with an example that would pass.
std::variant<Frame, QString> hexFrame(const QStringList& byteTexts, bool fixCheck);

} // namespace frame
