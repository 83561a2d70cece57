// SPDX-License-Identifier: MIT
#include "web/users_file_follower.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace web {

// Reads the users file again after it changes on disk and emits what it then holds. Notices for
// the file or its folder restart a 50 ms single-shot timer, and its end calls read, which parses
// on a worker and handles the result in this object's thread. Construction emits nothing; the
// starting users have to come from elsewhere.
UsersFileFollower::UsersFileFollower(const QString& path, QObject* parent)
    : QObject(parent), path_(QFileInfo(path).absoluteFilePath())
{
    settle_.setSingleShot(true);
    settle_.setInterval(50);
    connect(&settle_, &QTimer::timeout, this, &UsersFileFollower::read);
    // The folder too: a file replaced by a rename is a new file the watcher
    // of the old one never hears about.
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { settle_.start(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
    watch();
}

void UsersFileFollower::watch()
{
    watcher_.addPath(QFileInfo(path_).absolutePath());
    // A file that was deleted or replaced drops out of the watcher and has to be added again.
    if (!watcher_.files().contains(path_) && QFileInfo::exists(path_))
        watcher_.addPath(path_);
}

void UsersFileFollower::read()
{
    // Before reading, so that a change during the read is noticed.
    watch();
    if (std::exchange(reading_, true)) {
        // Several changes during one read lead to a single further read.
        again_ = true;
        return;
    }
    auto* reading = new QFutureWatcher<std::variant<Users, QString>>(this);
    connect(reading, &QFutureWatcherBase::finished, this, [this, reading] {
        reading->deleteLater();
        // Cleared before read() is called below, which would otherwise take itself for a second
        // read and only set again_.
        reading_ = false;
        const auto users = reading->result();
        if (const auto* reason = std::get_if<QString>(&users)) {
            Q_EMIT message(QStringLiteral("%1; nobody can log in until it is mended").arg(*reason));
            Q_EMIT changed(Users{});
        } else {
            Q_EMIT changed(std::get<Users>(users));
        }
        if (std::exchange(again_, false))
            read();
    });
    reading->setFuture(QtConcurrent::run(readUsersFile, path_));
}

} // namespace web
