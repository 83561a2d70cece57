// SPDX-License-Identifier: MIT
#pragma once

#include "web/users.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

namespace web {

// Follows the users file while relay-web runs: --add-user and --remove-user
// (which replace the file whole) and an editor's save take effect without a
// restart. The file is read on a worker thread, never the caller's. A file
// that cannot be read or is no users file counts as naming nobody, so that a
// removed user is never let in by a broken file; the reason is logged.
class UsersFileFollower : public QObject
{
    Q_OBJECT

  public:
    explicit UsersFileFollower(const QString& path, QObject* parent = nullptr);

  Q_SIGNALS:
    // The users as the file now names them.
    void changed(const web::Users& users);
    // Something to log: the file read again, or why it could not be.
    void message(const QString& line);

  private:
    void watch();
    void read();

    QString path_;
    QFileSystemWatcher watcher_;
    // Saving writes in steps (a new file, then a rename): read once they settle.
    QTimer settle_;
    bool reading_ = false;
    bool again_ = false;
};

} // namespace web
