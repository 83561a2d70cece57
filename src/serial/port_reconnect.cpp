// SPDX-License-Identifier: MIT
#include "serial/port_reconnect.h"

#include "serial/port_names.h"

#include <QFileInfo>

namespace serial {

PortReconnect::PortReconnect(Port& port, QObject* parent)
    : QObject(parent), port_(port), stableFolder_(QString::fromLatin1(kStableNameFolder))
{
    connect(&port_, &Port::opened, this, &PortReconnect::onOpened);
    connect(&port_, &Port::lost, this, &PortReconnect::onLost);
    connect(&watch_, &DeviceWatch::present, this, &PortReconnect::onPresent);
}

void PortReconnect::setEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled)
        watch_.stop();
}

void PortReconnect::onOpened()
{
    if (!reopening_)
        watch_.stop();
    // Looked up now: once the adapter is unplugged its stable name is gone too.
    stableName_ = stableNameFor(port_.deviceName(), stableFolder_);
}

bool PortReconnect::canComeBack(const QString& device)
{
    // The system hands a freed /dev/pts number to the next terminal that
    // opens, often at once: that is somebody else's line, never ours back.
    // A link to a pseudo-terminal (a simulated board's) is fine.
    return !QFileInfo(device).absoluteFilePath().startsWith(QLatin1String("/dev/pts/"));
}

void PortReconnect::onLost(const QString& reason)
{
    if (!enabled_)
        return;
    QStringList paths;
    if (canComeBack(port_.deviceName()))
        paths << port_.deviceName();
    if (!stableName_.isEmpty() && stableName_ != port_.deviceName())
        paths << stableName_;
    if (paths.isEmpty())
        return;
    watch_.watch(paths);
    Q_EMIT waiting(port_.deviceName(), reason);
}

void PortReconnect::onPresent(const QString& path)
{
    if (port_.isOpen()) {
        // Someone opened it by other means (another port was chosen).
        watch_.stop();
        return;
    }
    const QString before = port_.deviceName();
    // The adapter may come back as another ttyUSBn behind the same stable name.
    if (path != before) {
        const QString target = QFileInfo(path).canonicalFilePath();
        if (!target.isEmpty())
            port_.setDeviceName(target);
    }
    reopening_ = true;
    const bool opened = port_.open();
    reopening_ = false;
    if (!opened) {
        // udev may not have handed the new node to the user's group yet; the
        // next check tries again.
        port_.setDeviceName(before);
        return;
    }
    watch_.stop();
    Q_EMIT reconnected(port_.deviceName());
}

} // namespace serial
