// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>
#include <termios.h>

namespace sim {

// The line settings the other end put on the pseudo-terminal, as far as the
// master side can see them. Linux clears PARENB and forces 8 data bits on a
// pseudo-terminal, so even parity and no parity look the same here, and the
// data bits cannot be seen at all.
struct LineReading
{
    enum class Parity { Odd, EvenOrNone, Mark, Space };

    // Nothing when the speed is not one of the standard rates.
    std::optional<qint32> baudRate;
    Parity parity = Parity::EvenOrNone;
    bool twoStopBits = false;

    friend bool operator==(const LineReading&, const LineReading&) = default;
};

LineReading readLine(const termios& settings);

// For example "2400 baud, odd parity, 1 stop bit".
QString describeLine(const LineReading& line);

// True for the line the board listens on: 2400 baud, odd parity, 1 stop bit.
bool suitsBoard(const LineReading& line);

// Why the board would not understand the other end, or nothing when it would.
std::optional<QString> lineWarning(const LineReading& line);

// The speed to pace answers at: the line's own, or the board's when unknown.
qint32 pacingBaudRate(const LineReading& line);

} // namespace sim
