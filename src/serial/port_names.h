#pragma once

#include <QString>
#include <QStringList>

namespace serial {

// The platform's name for serial port number n (1-based): COMn on Windows,
// /dev/ttyS(n-1) elsewhere.
QString devicePathForPortNumber(int portNumber);

// One line per serial port the system knows: its device and description.
QStringList describeAvailablePorts();

} // namespace serial
