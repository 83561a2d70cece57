// SPDX-License-Identifier: MIT
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>

namespace serial {

// Waits for a serial device to be there again after an unplug. The folders
// that hold the names are watched (inotify on Linux), so a device or link
// that appears is seen at once; a check every half second catches what no
// folder event announces: a pseudo-terminal, a link whose target comes
// later, a folder that did not exist yet, a device node udev has not yet
// handed to the user's group. Needs no widgets.
class DeviceWatch : public QObject
{
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds kCheckInterval{500};

    explicit DeviceWatch(QObject* parent = nullptr);

    // Starts watching for any of paths (a symbolic link counts when its
    // target exists). Replaces an earlier watch.
    void watch(const QStringList& paths);
    void stop();
    bool isWatching() const { return !paths_.isEmpty(); }
    QStringList paths() const { return paths_; }

    // The first watched path that is there now, or an empty string.
    QString presentPath() const;

  Q_SIGNALS:
    // At every check that finds a watched path there, until stop(): whoever
    // waits tries the device and stops the watch once it works.
    void present(const QString& path);

  private:
    void check();
    void watchFolders();

    QStringList paths_;
    QFileSystemWatcher folders_;
    QTimer timer_;
    bool checkQueued_ = false;
};

} // namespace serial
