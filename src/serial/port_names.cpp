// SPDX-License-Identifier: MIT
#include "serial/port_names.h"

#include "serial/port_holder.h"
#include "serial/port_listing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

namespace serial {

// Turns the system's serial ports into entries that can be sorted, shown and matched against a
// chosen device. listedPortEntries gathers and sorts them, withHolders adds who has each one open,
// and availablePortEntries runs the two in that order. portLine then makes one line of an entry,
// and describeAvailablePorts does so for the whole list. The steps share no state: entries pass
// from one to the next by value, and those that skip withHolders have an empty heldBy.
QString devicePathForPortNumber(int portNumber)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

QString stableNameFor(const QString& device, const QString& folder)
{
    // Both sides are compared as fully resolved paths, so device may itself be a link. A missing
    // device resolves to nothing and has no stable name.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    // System lets links to device nodes through. Sorting by name makes the result repeatable when
    // several links lead to one device: the first by name wins.
    const QFileInfoList links =
        QDir(folder).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        if (link.isSymLink() && link.canonicalFilePath() == target)
            return link.absoluteFilePath();
    }
    return {};
}

namespace {

// Names compared with their numbers as numbers: ttyS2 before ttyS10.
bool naturalLess(const QString& a, const QString& b)
{
    // Each name has its own position, because equal numbers may differ in length: after "02" and
    // "2" the two stand at different places.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype startA = i;
            const qsizetype startB = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            // For ttyS2 and ttyS10 the letters match, then 2 is compared with 10 and ttyS2 comes
            // first. Compared as characters, "1" would put ttyS10 ahead.
            const qulonglong numberA = a.mid(startA, i - startA).toULongLong();
            const qulonglong numberB = b.mid(startB, j - startB).toULongLong();
            if (numberA != numberB)
                return numberA < numberB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // At least one name is used up here, and the one with less left goes first: ttyS against ttyS1
    // compares 0 with 1. Equal remainders give false both ways, as a sort's ordering must.
    return a.size() - i < b.size() - j;
}

} // namespace

QList<PortEntry> sortedForChoosing(QList<PortEntry> entries)
{
    // The stable sort keeps entries that compare equal in the order the system listed them.
    std::stable_sort(entries.begin(), entries.end(), [](const PortEntry& a, const PortEntry& b) {
        if (a.usb != b.usb)
            return a.usb;
        return naturalLess(a.device, b.device);
    });
    return entries;
}

QList<PortEntry> listedPortEntries()
{
    QList<PortEntry> entries;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        PortEntry entry;
        entry.device = info.systemLocation();
        entry.stableName = stableNameFor(entry.device);
        entry.description = info.description();
        entry.manufacturer = info.manufacturer();
        // Both identifiers are required, since portLine prints them as a pair and
        // sortedForChoosing moves entries with this flag to the front.
        entry.usb = info.hasVendorIdentifier() && info.hasProductIdentifier();
        entry.vendorId = info.vendorIdentifier();
        entry.productId = info.productIdentifier();
        entry.serialNumber = info.serialNumber();
        entries << entry;
    }
    return sortedForChoosing(entries);
}

QList<PortEntry> withHolders(QList<PortEntry> entries)
{
    for (PortEntry& entry : entries) {
        const auto holder = portHolder(entry.device);
        // A free port gets an empty string, which also clears a holder left from an earlier call
        // when entries are filled in again.
        entry.heldBy =
            holder ? QStringLiteral("%1 (%2)").arg(holder->name).arg(holder->pid) : QString();
    }
    return entries;
}

QList<PortEntry> availablePortEntries()
{
    return withHolders(listedPortEntries());
}

QString portLine(const PortEntry& entry)
{
    // The device is always the first part, and other parts appear only when known, so the position
    // of a later part in the line isn't fixed.
    QStringList parts{entry.device};
    if (!entry.stableName.isEmpty())
        parts << entry.stableName;
    if (!entry.description.isEmpty())
        parts << entry.description;
    if (!entry.manufacturer.isEmpty())
        parts << entry.manufacturer;
    // Ids are written as four hexadecimal digits padded with zeros: 1027 is 403 in hexadecimal and
    // appears as 0403.
    if (entry.usb)
        parts << QStringLiteral("USB %1:%2")
                     .arg(entry.vendorId, 4, 16, QLatin1Char('0'))
                     .arg(entry.productId, 4, 16, QLatin1Char('0'));
    if (!entry.serialNumber.isEmpty())
        parts << QCoreApplication::translate("serial::PortNames", "serial %1")
                     .arg(entry.serialNumber);
    if (!entry.heldBy.isEmpty())
        parts << QCoreApplication::translate("serial::PortNames", "in use by %1").arg(entry.heldBy);
    return parts.join(QStringLiteral("  "));
}

QStringList describeAvailablePorts()
{
    QStringList lines;
    const auto entries = availablePortEntries();
    for (const PortEntry& entry : entries)
        lines << portLine(entry);
    return lines;
}

} // namespace serial
