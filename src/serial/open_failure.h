// SPDX-License-Identifier: MIT
#pragma once

#include "serial/port_holder.h"

#include <QSerialPort>
#include <QString>
#include <optional>

namespace serial {

// Why a serial device could not be opened, in the terms the user can act on.
struct OpenFailure
{
    enum class Kind {
        Missing,      // no such file
        Directory,    // a directory was named
        NotATerminal, // a file or device that is no serial line
        InUse,        // another program holds the port
        StaleLock,    // a lock file of a process that no longer runs is in the way
        NoPermission, // the account may not open the device
        Other,        // anything else: the system's own words
    };

    Kind kind = Kind::Other;
    QString device;
    // The system's message, used for Other and NoPermission.
    QString systemReason;
    // For InUse: who, when the lock file or /proc tells it.
    std::optional<PortHolder> holder;
    // For StaleLock: the lock file and the process it names.
    QString lockFile;
    qint64 lockPid = 0;
    // For NoPermission: the group that owns the device, when known.
    QString group;
};

// Looks at the device, its lock file and /proc to tell why opening it
// failed with error and the system's reason.
OpenFailure diagnoseOpenFailure(const QString& device, QSerialPort::SerialPortError error,
                                const QString& systemReason);

// Where the user acts on a failure: on the command line (--port,
// --list-ports) or in the panel's window (its port chooser).
enum class Advice { CommandLine, Window };

// The one line the programs show for failure: what failed, on what, what to do.
QString openFailureMessage(const OpenFailure& failure, Advice advice = Advice::CommandLine);

// Adds the likely remedy to a system message about opening a device, when
// nothing more is known about it.
QString describeOpenFailure(const QString& device, QSerialPort::SerialPortError error,
                            const QString& systemReason, Advice advice = Advice::CommandLine);

} // namespace serial
