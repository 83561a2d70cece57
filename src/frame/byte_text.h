// SPDX-License-Identifier: MIT
#pragma once

#include "frame/check.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>

// The text forms of bytes and frames, as the panel, the simulated board and
// relayctl show them.
namespace frame {

// Upper-case hexadecimal digits without prefix or leading zeros ("0", "5", "AF", "10").
QString hexText(std::uint32_t value);

// A byte as exactly two upper-case hexadecimal digits ("05", "AF").
QString byteText(std::uint8_t byte);

// A frame as every program shows it to a person: two upper-case digits a
// byte, one space between bytes ("AA AA 05 AA AF").
QString frameText(const Frame& bytes);
// Any bytes in the same form: a frame's part, or what came instead of one.
QString bytesText(QByteArrayView bytes);

// The text a receive log grows by when one block of received bytes is
// logged: one upper-case hexadecimal entry per byte without leading zero,
// entries two spaces apart, and no separator before the first entry of an
// empty log.
QString receiveEntries(QByteArrayView block, bool logIsEmpty);

} // namespace frame
