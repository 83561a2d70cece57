// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace serial {

// A program that has a serial device open.
struct PortHolder
{
    qint64 pid = 0;
    // The program's name as the system knows it (relay-panel, minicom...).
    QString name;

    friend bool operator==(const PortHolder&, const PortHolder&) = default;
};

// What the lock file of a device says: serial programs leave one in the
// system's lock directory (/var/lock/LCK..ttyUSB0) while they hold a port.
struct PortLock
{
    QString path;
    qint64 pid = 0;
    QString name;
    // False when the process that took it no longer runs: a stale lock.
    bool alive = false;
};

// The lock file the serial port layer takes for device, whether it exists or not.
QString lockFilePath(const QString& device);
// The lock on device, if any.
std::optional<PortLock> portLock(const QString& device);

// The programs other than this one that have device open, found in /proc.
// A simulated board holds both ends of its pseudo-terminal; it offers the
// device rather than using it, so it is not counted.
QList<PortHolder> processesUsing(const QString& device);

// Which program holds device: the live owner of its lock file, else the
// first program that has it open; nothing when it is free.
std::optional<PortHolder> portHolder(const QString& device);

// The running program's name for pid (from /proc), or empty.
QString processName(qint64 pid);

} // namespace serial
