// SPDX-License-Identifier: MIT
#include "serial/device_watch.h"

#include <QDir>
#include <QFileInfo>

namespace serial {

namespace {

// The nearest folder of path that exists now: /dev/serial/by-id is removed
// with the last USB adapter, and /dev/serial with it.
QString nearestExistingFolder(const QString& path)
{
    QDir folder = QFileInfo(path).absoluteDir();
    while (!folder.exists() && !folder.isRoot()) {
        if (!folder.cdUp())
            break;
    }
    return folder.absolutePath();
}

} // namespace

DeviceWatch::DeviceWatch(QObject* parent) : QObject(parent), folders_(this)
{
    timer_.setInterval(kCheckInterval);
    // Half-second checks need no precision; let the system batch the wake-ups.
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &DeviceWatch::check);
    connect(&folders_, &QFileSystemWatcher::directoryChanged, this, [this] {
        // A replug changes a folder several times in a row; look once.
        if (checkQueued_)
            return;
        checkQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            checkQueued_ = false;
            if (isWatching())
                check();
        });
    });
}

void DeviceWatch::watch(const QStringList& paths)
{
    stop();
    for (const QString& path : paths) {
        if (!path.isEmpty() && !paths_.contains(path))
            paths_ << path;
    }
    if (paths_.isEmpty())
        return;
    watchFolders();
    timer_.start();
}

void DeviceWatch::stop()
{
    timer_.stop();
    paths_.clear();
    const QStringList watched = folders_.directories();
    if (!watched.isEmpty())
        folders_.removePaths(watched);
}

QString DeviceWatch::presentPath() const
{
    for (const QString& path : paths_) {
        // exists() follows a symbolic link: a dangling link is no device.
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

void DeviceWatch::watchFolders()
{
    QStringList wanted;
    for (const QString& path : paths_) {
        const QString folder = nearestExistingFolder(path);
        if (!wanted.contains(folder))
            wanted << folder;
    }
    const QStringList watched = folders_.directories();
    for (const QString& folder : watched) {
        if (!wanted.contains(folder))
            folders_.removePath(folder);
    }
    for (const QString& folder : wanted) {
        if (!watched.contains(folder))
            folders_.addPath(folder);
    }
}

void DeviceWatch::check()
{
    if (!isWatching())
        return;
    // A folder that was missing may have come back: watch the nearer one.
    watchFolders();
    const QString path = presentPath();
    if (!path.isEmpty())
        Q_EMIT present(path);
}

} // namespace serial
