#include "serial/open_failure.h"

#include "serial/comm_port.h"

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

const char kOtherPortHint[] =
    "Name another device with --port, or list the known ports with --list-ports.";

#ifdef Q_OS_UNIX
QString groupName(gid_t gid)
{
    const group* found = ::getgrgid(gid);
    return found ? QString::fromLocal8Bit(found->gr_name) : QString();
}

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

OpenFailure diagnoseOpenFailure(const QString& device, QSerialPort::SerialPortError error,
                                const QString& systemReason)
{
    OpenFailure failure;
    failure.device = device;
    failure.systemReason = systemReason;
#ifdef Q_OS_UNIX
    struct stat status = {};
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
        if (lock->alive && lock->pid != QCoreApplication::applicationPid()) {
            failure.kind = OpenFailure::Kind::InUse;
            failure.holder = PortHolder{lock->pid, lock->name};
            return failure;
        }
        if (!lock->alive && error == QSerialPort::PermissionError) {
            failure.kind = OpenFailure::Kind::StaleLock;
            failure.lockFile = lock->path;
            failure.lockPid = lock->pid;
            return failure;
        }
    }
    if (error == QSerialPort::PermissionError) {
        if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0 && errno == EACCES) {
            failure.kind = OpenFailure::Kind::NoPermission;
            failure.group = groupName(status.st_gid);
            return failure;
        }
        // Open, yet refused: a program holds the device for itself.
        failure.kind = OpenFailure::Kind::InUse;
        const QList<PortHolder> holders = processesUsing(device);
        if (!holders.isEmpty())
            failure.holder = holders.constFirst();
        return failure;
    }
    if (!S_ISCHR(status.st_mode) || !isTerminal(device)) {
        failure.kind = OpenFailure::Kind::NotATerminal;
        return failure;
    }
#else
    Q_UNUSED(error);
#endif
    failure.kind = OpenFailure::Kind::Other;
    return failure;
}

QString openFailureMessage(const OpenFailure& failure)
{
    const QString start = QStringLiteral("Cannot open %1: ").arg(failure.device);
    const QString otherPort = QString::fromLatin1(kOtherPortHint);
    switch (failure.kind) {
    case OpenFailure::Kind::Missing:
        return start + QStringLiteral("no such device. ") + otherPort;
    case OpenFailure::Kind::Directory:
        return start + QStringLiteral("it is a directory, not a serial port. ") + otherPort;
    case OpenFailure::Kind::NotATerminal:
        return start + QStringLiteral("it is not a serial port (not a terminal device). ") +
               otherPort;
    case OpenFailure::Kind::InUse:
        if (failure.holder)
            return start + QStringLiteral("the port is in use by %1 (%2). Close that program, "
                                          "or name another device with --port.")
                               .arg(failure.holder->name.isEmpty()
                                        ? QStringLiteral("another program")
                                        : failure.holder->name)
                               .arg(failure.holder->pid);
        return start + QStringLiteral("the port is in use by another program. Close it, or name "
                                      "another device with --port.");
    case OpenFailure::Kind::StaleLock:
        return start + QStringLiteral("its lock file %1 belongs to process %2, which no longer "
                                      "runs, and cannot be removed. Remove %1 and try again.")
                           .arg(failure.lockFile)
                           .arg(failure.lockPid);
    case OpenFailure::Kind::NoPermission:
        return start +
               QStringLiteral("%1. Add your account to the group that owns the device (%2) and "
                              "log in again.")
                   .arg(failure.systemReason.isEmpty() ? QStringLiteral("Permission denied")
                                                       : failure.systemReason,
                        failure.group.isEmpty() || failure.group == u"root"
                            ? QStringLiteral("usually dialout")
                            : failure.group);
    case OpenFailure::Kind::Other:
        break;
    }
    return start + failure.systemReason;
}

QString describeOpenFailure(const QString& device, QSerialPort::SerialPortError error,
                            const QString& systemReason)
{
    // Whole sentences, so that a translation can order them as its language needs.
    const char* text = QT_TRANSLATE_NOOP("serial::CommPort", "Cannot open %1: %2");
    if (error == QSerialPort::PermissionError) {
#ifdef Q_OS_WIN
        text = QT_TRANSLATE_NOOP("serial::CommPort",
                                 "Cannot open %1: %2. Another program may be using the port.");
#else
        text = QT_TRANSLATE_NOOP("serial::CommPort",
                                 "Cannot open %1: %2. Add your account to the group that owns the "
                                 "device (usually dialout) and log in again.");
#endif
    } else if (error == QSerialPort::DeviceNotFoundError) {
        text = QT_TRANSLATE_NOOP("serial::CommPort",
                                 "Cannot open %1: %2. Name another device with --port, or list "
                                 "the known ports with --list-ports.");
    }
    return CommPort::tr(text).arg(device, systemReason);
}

} // namespace serial
