#include "serial/port_names.h"

#include <QSerialPortInfo>

namespace serial {

QString devicePathForPortNumber(int portNumber)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

QStringList describeAvailablePorts()
{
    QStringList lines;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        QString line = info.systemLocation();
        if (!info.description().isEmpty())
            line += QStringLiteral("  ") + info.description();
        if (!info.manufacturer().isEmpty())
            line += QStringLiteral(" (") + info.manufacturer() + QLatin1Char(')');
        lines << line;
    }
    return lines;
}

} // namespace serial
