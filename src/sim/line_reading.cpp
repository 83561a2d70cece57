// SPDX-License-Identifier: MIT
#include "sim/line_reading.h"

#include <array>
#include <utility>

#include <QCoreApplication>

namespace sim {

namespace {

// Used twice: as part of the line the board expects and as the pacing speed when the other end's
// is unknown.
constexpr qint32 kBoardBaudRate = 2400;

// The line the board listens on; its description is the one the warning names.
const LineReading kBoardLine{kBoardBaudRate, LineReading::Parity::Odd, false};

// termios speed codes need not equal the rate they stand for, so they are looked up. A code not in
// this table reads as no baud rate, which describeLine calls a non-standard speed.
constexpr std::array<std::pair<speed_t, qint32>, 18> kSpeeds{{
    {B50, 50},
    {B75, 75},
    {B110, 110},
    {B134, 134},
    {B150, 150},
    {B200, 200},
    {B300, 300},
    {B600, 600},
    {B1200, 1200},
    {B1800, 1800},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
    {B230400, 230400},
}};

std::optional<qint32> baudRateOf(speed_t code)
{
    for (const auto& [known, rate] : kSpeeds) {
        if (known == code)
            return rate;
    }
    return std::nullopt;
}

} // namespace

// Takes the speed from the output side of the settings only; a different input speed goes
// unnoticed.
LineReading readLine(const termios& settings)
{
    LineReading line;
    line.baudRate = baudRateOf(cfgetospeed(&settings));
    // PARODD is read without asking PARENB, which the pseudo-terminal does not keep. A cleared
    // PARODD therefore says no more than even or none.
    const bool odd = settings.c_cflag & PARODD;
#ifdef CMSPAR
    // CMSPAR is not part of POSIX. Where it is not defined, mark and space parity cannot be told
    // and the line reads as odd, or as even or none.
    const bool sticky = settings.c_cflag & CMSPAR;
#else
    const bool sticky = false;
#endif
    // With the sticky flag, PARODD changes its meaning: set is mark, clear is space.
    if (sticky)
        line.parity = odd ? LineReading::Parity::Mark : LineReading::Parity::Space;
    else
        line.parity = odd ? LineReading::Parity::Odd : LineReading::Parity::EvenOrNone;
    line.twoStopBits = settings.c_cflag & CSTOPB;
    return line;
}

QString describeLine(const LineReading& line)
{
    const QString speed =
        line.baudRate
            ? QCoreApplication::translate("sim::LineReading", "%1 baud").arg(*line.baudRate)
            : QCoreApplication::translate("sim::LineReading", "a non-standard speed");
    QString parity;
    switch (line.parity) {
    case LineReading::Parity::Odd:
        parity = QCoreApplication::translate("sim::LineReading", "odd parity");
        break;
    case LineReading::Parity::EvenOrNone:
        parity = QCoreApplication::translate("sim::LineReading", "even or no parity");
        break;
    case LineReading::Parity::Mark:
        parity = QCoreApplication::translate("sim::LineReading", "mark parity");
        break;
    case LineReading::Parity::Space:
        parity = QCoreApplication::translate("sim::LineReading", "space parity");
        break;
    }
    const QString stop = line.twoStopBits
                             ? QCoreApplication::translate("sim::LineReading", "2 stop bits")
                             : QCoreApplication::translate("sim::LineReading", "1 stop bit");
    return QStringLiteral("%1, %2, %3").arg(speed, parity, stop);
}

// Speed, parity and stop bits must all match. An unknown speed is an empty optional and never
// equals 2400, so it does not suit.
bool suitsBoard(const LineReading& line)
{
    return line == kBoardLine;
}

// A line at 9600 baud with PARODD and CSTOPB clear gives "line is 9600 baud, even or no parity, 1
// stop bit; the board expects 2400 baud, odd parity, 1 stop bit".
std::optional<QString> lineWarning(const LineReading& line)
{
    if (suitsBoard(line))
        return std::nullopt;
    return QCoreApplication::translate("sim::LineReading", "line is %1; the board expects %2")
        .arg(describeLine(line), describeLine(kBoardLine));
}

// For a reading made by readLine the result is above zero, being either a rate from kSpeeds or
// 2400. PacedSender::setBaudRate ignores anything else.
qint32 pacingBaudRate(const LineReading& line)
{
    return line.baudRate.value_or(kBoardBaudRate);
}

} // namespace sim
