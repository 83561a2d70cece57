// SPDX-License-Identifier: MIT
#include "serial/line_settings.h"

#include <QStringList>

namespace serial {

// Turns a comma-separated text into LineSettings, giving up at the first field that does not fit,
// so a caller gets four checked values or none; boardLineSettings() puts the built-in text through
// the same parser.
std::optional<LineSettings> parseLineSettings(const QString& text)
{
    // Empty fields are kept: "2400,o,8," passes the count of four and is refused at the stop bits.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;

    LineSettings settings;
    bool ok = false;
    settings.baudRate = parts[0].trimmed().toInt(&ok);
    if (!ok || settings.baudRate <= 0)
        return std::nullopt;

    const QString parity = parts[1].trimmed().toLower();
    if (parity == u"n")
        settings.parity = QSerialPort::NoParity;
    else if (parity == u"o")
        settings.parity = QSerialPort::OddParity;
    else if (parity == u"e")
        settings.parity = QSerialPort::EvenParity;
    else if (parity == u"m")
        settings.parity = QSerialPort::MarkParity;
    else if (parity == u"s")
        settings.parity = QSerialPort::SpaceParity;
    else
        return std::nullopt;

    const int dataBits = parts[2].trimmed().toInt(&ok);
    if (!ok || dataBits < 5 || dataBits > 8)
        return std::nullopt;
    // The cast works because the enumerators Data5 to Data8 have the values 5 to 8.
    settings.dataBits = static_cast<QSerialPort::DataBits>(dataBits);

    const QString stop = parts[3].trimmed();
    if (stop == u"1")
        settings.stopBits = QSerialPort::OneStop;
    else if (stop == u"1.5")
        settings.stopBits = QSerialPort::OneAndHalfStop;
    else if (stop == u"2")
        settings.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;

    return settings;
}

LineSettings boardLineSettings()
{
    // Parsed on the first call and kept; the dereference relies on kBoardSettings being a text the
    // parser accepts.
    static const LineSettings board = *parseLineSettings(QString::fromLatin1(kBoardSettings));
    return board;
}

} // namespace serial
