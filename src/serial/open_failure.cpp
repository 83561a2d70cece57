// SPDX-License-Identifier: MIT
#include "serial/open_failure.h"

#include "serial/port.h"

#include <QCoreApplication>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace serial {
namespace {

#ifdef Q_OS_UNIX
// Finds out why a device would not open and words it for the user. diagnoseOpenFailure() takes the
// error of the failed open, inspects the device, its lock and its users on Unix, and fills an
// OpenFailure with a kind and the details that kind needs. openFailureMessage() turns that into
// one sentence, asking windowMessage() first when the user sits at the window.
// describeOpenFailure() works from the error code alone and also serves as the wording for a
// permission failure without a useful group name.
QString groupName(gid_t gid)
{
    const group* found = ::getgrgid(gid);
    return found ? QString::fromLocal8Bit(found->gr_name) : QString();
}

// Opens the device for a moment to ask isatty(). O_NONBLOCK keeps the open from waiting for a
// modem's carrier, and O_NOCTTY keeps the line from becoming this program's controlling terminal.
bool isTerminal(const QString& device)
{
    const int fd =
        ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true; // cannot tell; let the system's reason speak
    const bool terminal = ::isatty(fd);
    ::close(fd);
    return terminal;
}
#endif

} // namespace

// The first check that matches decides, so the order matters: the path itself, then the lock, then
// permissions, and last whether it is a terminal at all. The device is inspected after the
// failure, so the answer describes its state now.
OpenFailure diagnoseOpenFailure(const QString& device, QSerialPort::SerialPortError error,
                                const QString& systemReason)
{
    OpenFailure failure;
    failure.device = device;
    failure.systemReason = systemReason;
#ifdef Q_OS_UNIX
    struct stat status = {};
    // stat() follows symbolic links, so a link whose target is gone counts as Missing. ENOTDIR
    // means that a part of the path before the last is no directory, as in /dev/null/x.
    if (::stat(QFile::encodeName(device).constData(), &status) != 0) {
        failure.kind = errno == ENOENT || errno == ENOTDIR ? OpenFailure::Kind::Missing
                                                           : OpenFailure::Kind::Other;
        return failure;
    }
    if (S_ISDIR(status.st_mode)) {
        failure.kind = OpenFailure::Kind::Directory;
        return failure;
    }
    if (const auto lock = portLock(device)) {
        // A live lock in this program's own name is no other holder, so it falls through to the
        // checks below.
        if (lock->alive && lock->pid != QCoreApplication::applicationPid()) {
            failure.kind = OpenFailure::Kind::InUse;
            failure.holder = PortHolder{lock->pid, lock->name};
            return failure;
        }
        // A dead process's lock is blamed only when the open was refused; with another error the
        // cause lies elsewhere.
        if (!lock->alive && error == QSerialPort::PermissionError) {
            failure.kind = OpenFailure::Kind::StaleLock;
            failure.lockFile = lock->path;
            failure.lockPid = lock->pid;
            return failure;
        }
    }
    if (error == QSerialPort::PermissionError) {
        // Only EACCES counts as a missing right; access() failing for another reason, such as a
        // read-only file system, goes on to the in-use case.
        if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0 && errno == EACCES) {
            failure.kind = OpenFailure::Kind::NoPermission;
            failure.group = groupName(status.st_gid);
            return failure;
        }
        // Open, yet refused: a program holds the device for itself.
        failure.kind = OpenFailure::Kind::InUse;
        // With no lock to name the holder, the first process found using the device is named; if
        // none is found, holder stays empty and the message speaks of another program.
        const QList<PortHolder> holders = processesUsing(device);
        if (!holders.isEmpty())
            failure.holder = holders.constFirst();
        return failure;
    }
    // A regular file is settled by its mode and never opened here. /dev/null is a character
    // device, so it takes isatty() to rule it out.
    if (!S_ISCHR(status.st_mode) || !isTerminal(device)) {
        failure.kind = OpenFailure::Kind::NotATerminal;
        return failure;
    }
#else
    Q_UNUSED(error);
#endif
    // Reached when no check found a cause, and directly on systems other than Unix; the message
    // then rests on systemReason.
    failure.kind = OpenFailure::Kind::Other;
    return failure;
}

namespace {

// The same failures told in the window, where the remedy is choosing
// another port in the chooser rather than an option.
std::optional<QString> windowMessage(const OpenFailure& failure)
{
    switch (failure.kind) {
    case OpenFailure::Kind::Missing:
        return Port::tr("Cannot open %1: no such device. Choose another port, or type the "
                        "device's name.")
            .arg(failure.device);
    case OpenFailure::Kind::Directory:
        return Port::tr("Cannot open %1: it is a directory, not a serial port. Choose "
                        "another port, or type the device's name.")
            .arg(failure.device);
    case OpenFailure::Kind::NotATerminal:
        return Port::tr("Cannot open %1: it is not a serial port (not a terminal device). "
                        "Choose another port, or type the device's name.")
            .arg(failure.device);
    case OpenFailure::Kind::InUse:
        if (failure.holder && !failure.holder->name.isEmpty())
            return Port::tr("Cannot open %1: the port is in use by %2 (%3). Close that "
                            "program, or choose another port.")
                .arg(failure.device, failure.holder->name)
                .arg(failure.holder->pid);
        return Port::tr("Cannot open %1: the port is in use by another program. Close it, or "
                        "choose another port.")
            .arg(failure.device);
    // These kinds have a remedy that does not depend on where the user sits, so
    // openFailureMessage() words them for both.
    default:
        return std::nullopt;
    }
}

} // namespace

QString openFailureMessage(const OpenFailure& failure, Advice advice)
{
    if (advice == Advice::Window) {
        if (auto message = windowMessage(failure))
            return *message;
    }
    // Whole sentences, so that a translation can order them as its language needs.
    switch (failure.kind) {
    case OpenFailure::Kind::Missing:
        return Port::tr("Cannot open %1: no such device. Name another device with --port, or "
                        "list the known ports with --list-ports.")
            .arg(failure.device);
    case OpenFailure::Kind::Directory:
        return Port::tr("Cannot open %1: it is a directory, not a serial port. Name another "
                        "device with --port, or list the known ports with --list-ports.")
            .arg(failure.device);
    case OpenFailure::Kind::NotATerminal:
        return Port::tr("Cannot open %1: it is not a serial port (not a terminal device). "
                        "Name another device with --port, or list the known ports with "
                        "--list-ports.")
            .arg(failure.device);
    case OpenFailure::Kind::InUse:
        // A holder may be known by process id alone; without a name the general sentence below is
        // used.
        if (failure.holder && !failure.holder->name.isEmpty())
            return Port::tr("Cannot open %1: the port is in use by %2 (%3). Close that "
                            "program, or name another device with --port.")
                .arg(failure.device, failure.holder->name)
                .arg(failure.holder->pid);
        return Port::tr("Cannot open %1: the port is in use by another program. Close it, or "
                        "name another device with --port.")
            .arg(failure.device);
    case OpenFailure::Kind::StaleLock:
        // %2 stands twice in the text and one arg() call fills both places; the process id then
        // takes %3.
        return Port::tr("Cannot open %1: its lock file %2 belongs to process %3, which no "
                        "longer runs, and cannot be removed. Remove %2 and try again.")
            .arg(failure.device, failure.lockFile)
            .arg(failure.lockPid);
    case OpenFailure::Kind::NoPermission:
        // Joining the root group is no advice to give, so the general permission text is used. The
        // advice need not be passed on, since that text is the same for both values.
        if (failure.group.isEmpty() || failure.group == u"root")
            return describeOpenFailure(failure.device, QSerialPort::PermissionError,
                                       failure.systemReason);
        return Port::tr("Cannot open %1: %2. Add your account to the group that owns the "
                        "device (%3) and log in again.")
            .arg(failure.device, failure.systemReason, failure.group);
    case OpenFailure::Kind::Other:
        break;
    }
    return Port::tr("Cannot open %1: %2").arg(failure.device, failure.systemReason);
}

// QT_TRANSLATE_NOOP only marks the texts for extraction; the lookup happens in the Port::tr() call
// at the end. Their context must stay "serial::Port", the one Port::tr() searches, or the
// translations are not found.
QString describeOpenFailure(const QString& device, QSerialPort::SerialPortError error,
                            const QString& systemReason, Advice advice)
{
    // Whole sentences, so that a translation can order them as its language needs.
    const char* text = QT_TRANSLATE_NOOP("serial::Port", "Cannot open %1: %2");
    if (error == QSerialPort::PermissionError) {
#ifdef Q_OS_WIN
        text = QT_TRANSLATE_NOOP("serial::Port",
                                 "Cannot open %1: %2. Another program may be using the port.");
#else
        text = QT_TRANSLATE_NOOP("serial::Port",
                                 "Cannot open %1: %2. Add your account to the group that owns the "
                                 "device (usually dialout) and log in again.");
#endif
    } else if (error == QSerialPort::DeviceNotFoundError && advice == Advice::Window) {
        // Has to come before the branch for the same error below, which would otherwise give the
        // window's user command-line options.
        text = QT_TRANSLATE_NOOP("serial::Port", "Cannot open %1: %2. Choose another port, or "
                                                 "type the device's name.");
    } else if (error == QSerialPort::DeviceNotFoundError) {
        text = QT_TRANSLATE_NOOP("serial::Port",
                                 "Cannot open %1: %2. Name another device with --port, or list "
                                 "the known ports with --list-ports.");
    }
    return Port::tr(text).arg(device, systemReason);
}

} // namespace serial
