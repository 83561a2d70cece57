// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace serial {

// The platform's name for serial port number n (1-based): COMn on Windows,
// /dev/ttyS(n-1) elsewhere.
QString devicePathForPortNumber(int portNumber);

// Where udev keeps a stable name for each USB serial adapter: the name stays
// the same whichever /dev/ttyUSBn the adapter gets after a replug.
inline constexpr const char* kStableNameFolder = "/dev/serial/by-id";

// One serial port as the system describes it.
struct PortEntry
{
    QString device;     // /dev/ttyUSB0, COM5
    QString stableName; // /dev/serial/by-id/usb-FTDI_..., empty when none
    QString description;
    QString manufacturer;
    bool usb = false;
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString serialNumber;
    QString heldBy; // "NAME (PID)" of another program holding it, empty when free or unknown

    friend bool operator==(const PortEntry&, const PortEntry&) = default;
};

// The link in folder whose target is device, or an empty string.
QString stableNameFor(const QString& device,
                      const QString& folder = QString::fromLatin1(kStableNameFolder));

// USB adapters first (the likely relay board), then the rest; by device name
// within each group, ttyS2 before ttyS10.
QList<PortEntry> sortedForChoosing(QList<PortEntry> entries);

// The ports the system knows, with their stable names, sorted for choosing.
QList<PortEntry> availablePortEntries();

// One line: device, stable name, description, manufacturer, USB ids and
// serial number where known, and who holds it.
QString portLine(const PortEntry& entry);

// Every known port, one line each, for --list-ports.
QStringList describeAvailablePorts();

} // namespace serial
