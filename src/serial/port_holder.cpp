// SPDX-License-Identifier: MIT
#include "serial/port_holder.h"

#include "serial/stale_lock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace serial {
namespace {

// The directories the serial port layer looks for a lock directory in, in its order.
const char* const kLockDirectories[] = {
    "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
    "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock",
};

// Signal 0 delivers nothing and only asks the kernel whether the process exists. Off Unix the
// answer is a fixed false, so portLock reports no lock there as alive.
bool processRuns(qint64 pid)
{
#ifdef Q_OS_UNIX
    // To kill, 0 means the caller's own process group and -1 every process it may signal, so both
    // would look like a running owner. portLock passes 0 when a lock file holds no readable
    // number.
    if (pid <= 0)
        return false;
    // EPERM means the process exists but belongs to another user, so it still counts as running.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#else
    Q_UNUSED(pid);
    return false;
#endif
}

// For /dev/pts/N, N: the index a pseudo-terminal master reports for its other end.
std::optional<int> ptyIndex(const QString& device)
{
    static const QString prefix = QStringLiteral("/dev/pts/");
    if (!device.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    // "/dev/pts/7" gives 7. A name such as "/dev/pts/ptmx" leaves ok false and gives no index.
    const int index = device.mid(prefix.size()).toInt(&ok);
    return ok ? std::optional<int>(index) : std::nullopt;
}

// Every master's descriptor links to the same ptmx name, so only the kernel's fdinfo entry tells
// which terminal it drives. A descriptor whose entry can't be opened counts as not matching.
bool holdsPtyMaster(const QString& processDir, const QString& fd, int index)
{
    QFile info(processDir + QStringLiteral("/fdinfo/") + fd);
    if (!info.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = "tty-index:\t" + QByteArray::number(index);
    for (const QByteArray& line : info.readAll().split('\n')) {
        // Whole lines are compared, so index 1 doesn't match a line for index 12.
        if (line.trimmed() == wanted)
            return true;
    }
    return false;
}

} // namespace

QString lockFilePath(const QString& device)
{
    // Named after the device itself, not after a link to it.
    const QString realPath = QFileInfo(device).canonicalFilePath();
    // The canonical path is empty when the device doesn't exist, for example after an unplug; the
    // name as given then serves.
    QString name = realPath.isEmpty() ? device : realPath;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    // /dev/pts/3 has become pts/3 by now and turns into pts_3, so the lock is LCK..pts_3 and stays
    // one file name within the directory.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString fileName = QStringLiteral("/LCK..") + name;
    for (const char* directory : kLockDirectories) {
        const QString dir = QString::fromLatin1(directory);
        const QFileInfo dirInfo(dir);
        // The first directory that passes decides. One that can't be written still passes when it
        // already holds the lock, so an existing lock is found there; with none passing, the empty
        // path makes portLock report no lock.
        if (dirInfo.isReadable() && (QFile::exists(dir + fileName) || dirInfo.isWritable()))
            return dir + fileName;
    }
    return {};
}

std::optional<PortLock> portLock(const QString& device)
{
    const QString path = lockFilePath(device);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Ours hold "pid\nprogram\nhost..."; other programs write the process id alone.
    const QList<QByteArray> lines = file.read(4096).split('\n');
    PortLock lock;
    lock.path = path;
    bool ok = false;
    lock.pid = lines.value(0).trimmed().toLongLong(&ok);
    // Without a number on the first line the pid is 0, which processRuns takes for not running.
    // removeStaleLock relies on that 0 to recognise a file that may be half written.
    if (!ok)
        lock.pid = 0;
    lock.alive = processRuns(lock.pid);
    lock.name = lock.alive ? processName(lock.pid) : QString();
    // A dead owner has no name in the system, so the second line of the file supplies it. The name
    // stays empty when the file holds the process id alone.
    if (lock.name.isEmpty())
        lock.name = QString::fromLocal8Bit(lines.value(1).trimmed());
    return lock;
}

void removeStaleLock(const QString& device)
{
    const auto lock = portLock(device);
    if (!lock || lock->alive)
        return;
    constexpr qint64 kBeingWrittenMs = 1000;
    const QDateTime written = QFileInfo(lock->path).lastModified();
    // A lock file exists for a moment before its process id is in it. An empty one 300 ms old is
    // therefore left alone and one 1500 ms old removed, while a readable id of a dead process
    // needs no such wait.
    if (lock->pid == 0 && written.msecsTo(QDateTime::currentDateTime()) < kBeingWrittenMs)
        return;
    QFile::remove(lock->path);
}

QString processName(qint64 pid)
{
    // Linux cuts this name to 15 characters, so a longer program name comes back shortened.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll().trimmed());
}

QList<PortHolder> processesUsing(const QString& device)
{
    QList<PortHolder> holders;
    // The links under /proc/PID/fd show the device's real path, so a by-id link has to be resolved
    // before anything can equal it.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return holders;
    const auto index = ptyIndex(target);
    const qint64 self = QCoreApplication::applicationPid();
    const QStringList processes =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : processes) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // /proc also holds directories that are no processes, and their names don't parse as
        // numbers.
        if (!ok || pid == self)
            continue;
        const QString processDir = QStringLiteral("/proc/") + entry;
        QDir fds(processDir + QStringLiteral("/fd"));
        bool uses = false;
        bool offers = false;
        // System is needed because links to devices, sockets and pipes aren't regular files.
        // Another user's descriptors can't be listed without the rights to them, so such a process
        // goes unnoticed here.
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            const QString linked = QFile::symLinkTarget(fds.filePath(fd));
            if (linked == target)
                uses = true;
            else if (index && linked.endsWith(QLatin1String("ptmx")) &&
                     holdsPtyMaster(processDir, fd, *index))
                offers = true;
        }
        // Both flags are judged after all descriptors are seen, since the two ends can turn up in
        // either order.
        if (uses && !offers)
            holders.append(PortHolder{pid, processName(pid)});
    }
    return holders;
}

std::optional<PortHolder> portHolder(const QString& device)
{
    // The lock costs one small file to read, so it is asked before the walk through all processes.
    // This program's own lock is passed over, as is a stale one, and the walk decides instead.
    if (const auto lock = portLock(device);
        lock && lock->alive && lock->pid != QCoreApplication::applicationPid())
        return PortHolder{lock->pid, lock->name};
    const QList<PortHolder> holders = processesUsing(device);
    if (holders.isEmpty())
        return std::nullopt;
    return holders.constFirst();
}

} // namespace serial
