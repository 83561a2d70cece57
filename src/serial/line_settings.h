// SPDX-License-Identifier: MIT
#pragma once

#include <QSerialPort>
#include <QString>
#include <optional>

namespace serial {

struct LineSettings
{
    qint32 baudRate = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;

    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// The board's line: 2400 baud, odd parity, 8 data bits, 1 stop bit.
inline constexpr const char* kBoardSettings = "2400,o,8,1";

// kBoardSettings read: what a program that opens the board's line sets.
LineSettings boardLineSettings();

// Reads a settings text of the form "baud,parity,data,stop", for example
// "2400,o,8,1" (parity one of n, o, e, m, s; stop bits 1, 1.5 or 2).
std::optional<LineSettings> parseLineSettings(const QString& text);

} // namespace serial
