// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace sim {

// A symbolic link that names the board's current pseudo-terminal, the way
// /dev/serial/by-id names a USB adapter whichever /dev/ttyUSBn it has.
class DeviceLink
{
  public:
    explicit DeviceLink(QString path = QString());
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    QString path() const { return path_; }
    // Points the link at target in one step: whoever opens the link sees
    // either the old device or the new one, never a missing link.
    bool pointAt(const QString& target);
    // Removes the link, as udev removes a by-id name on unplug.
    void remove();
    QString errorString() const { return error_; }

  private:
    QString path_;
    QString target_;
    QString error_;
};

} // namespace sim
