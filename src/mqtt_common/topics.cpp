// SPDX-License-Identifier: MIT
#include "mqtt_common/topics.h"

namespace mqtt {

// Builds topic strings below the board's own path, or below discoveryPrefix for the discovery
// topic, and converts between switch payloads and bool.
QString Topics::channelSet(int channel) const
{
    return board() + u'/' + QString::number(channel) + QStringLiteral("/set");
}

QString Topics::channelState(int channel) const
{
    return board() + u'/' + QString::number(channel) + QStringLiteral("/state");
}

QString Topics::pulseSet(int channel) const
{
    return board() + QStringLiteral("/%1/pulse/set").arg(channel);
}

QString Topics::discoveryConfig(int channel) const
{
    // With the prefix homeassistant, board id relay1 and channel 2 this gives
    // homeassistant/switch/relay1_2/config.
    return QStringLiteral("%1/switch/%2_%3/config").arg(discoveryPrefix, boardId).arg(channel);
}

std::optional<bool> switchValue(QByteArrayView payload)
{
    // The match is exact: "On" or " ON" gives nullopt.
    const QByteArray text = payload.toByteArray();
    if (text == "ON" || text == "on" || text == "1" || text == "true")
        return true;
    if (text == "OFF" || text == "off" || text == "0" || text == "false")
        return false;
    return std::nullopt;
}

QByteArray statePayload(bool on)
{
    // Both words are among those switchValue() accepts, so a published state reads back as the
    // same value.
    return on ? QByteArrayLiteral("ON") : QByteArrayLiteral("OFF");
}

} // namespace mqtt
