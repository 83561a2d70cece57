// SPDX-License-Identifier: MIT
#pragma once

#include "serial/device_watch.h"
#include "serial/port.h"

#include <QObject>
#include <QString>

namespace serial {

// Gets a lost port back after a replug. When the port reports itself lost
// it watches for the same device, or for the stable /dev/serial/by-id name
// that pointed at it when it opened, and reopens the port with the settings
// it had. A pseudo-terminal named directly is not waited
// for; one behind a link is. Nothing written while the port is away is kept for
// later: writes fail as on any closed port. Needs no widgets.
class PortReconnect : public QObject
{
    Q_OBJECT

  public:
    explicit PortReconnect(Port& port, QObject* parent = nullptr);

    // Where stable names are looked up; tests point it at a folder of their own.
    void setStableNameFolder(const QString& folder) { stableFolder_ = folder; }
    // While off, a lost port stays closed (the default is on).
    void setEnabled(bool enabled);
    bool isWaiting() const { return watch_.isWatching(); }
    // The names being watched while waiting: the device, then its stable name.
    QStringList watchedPaths() const { return watch_.paths(); }
    // Whether a device named so can be waited for after a loss: not a
    // pseudo-terminal named directly (its number goes to the next terminal).
    static bool canComeBack(const QString& device);

  Q_SIGNALS:
    // The port was lost and the device is being watched for.
    void waiting(const QString& device, const QString& reason);
    // The port is open again, on device (the stable name's new target when
    // the adapter came back under another /dev name).
    void reconnected(const QString& device);

  private:
    void onOpened();
    void onLost(const QString& reason);
    void onPresent(const QString& path);

    Port& port_;
    DeviceWatch watch_;
    QString stableFolder_;
    QString stableName_;
    bool enabled_ = true;
    bool reopening_ = false;
};

} // namespace serial
