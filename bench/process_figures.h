// SPDX-License-Identifier: MIT
#pragma once
// What another process on this machine has cost so far, read from /proc: for the benchmarks
// that start the bridge, the broker and the boards as processes of their own.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace bench {

// utime + stime of a process in clock ticks; -1 when it cannot be read.
inline long long cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// A field of a "Name: value" file of /proc/PID as it stands; "?" when it cannot be read.
inline QByteArray procField(qint64 pid, const char* file, const QByteArray& name)
{
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!status.open(QIODevice::ReadOnly))
        return "?";
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return "?";
}

// A field of /proc/PID/status as it stands ("13184 kB" for VmHWM); "?" when it cannot be read.
inline QByteArray statusField(qint64 pid, const QByteArray& name)
{
    return procField(pid, "status", name);
}

// A process's proportional share of the memory it holds (shared pages counted once
// among all that map them), in kilobytes; -1 when it cannot be read.
inline long long pssKilobytes(qint64 pid)
{
    bool ok = false;
    const long long kilobytes =
        procField(pid, "smaps_rollup", "Pss").split(' ').first().toLongLong(&ok);
    return ok ? kilobytes : -1;
}

// A memory field of /proc/PID/status in kilobytes; -1 when it cannot be read.
inline long long statusKilobytes(qint64 pid, const QByteArray& name)
{
    bool ok = false;
    const long long kilobytes = statusField(pid, name).split(' ').first().toLongLong(&ok);
    return ok ? kilobytes : -1;
}

} // namespace bench
