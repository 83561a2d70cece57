// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace mqtt {

// The topic names of one board.
// Home Assistant's own discovery prefix, which relay-mqtt uses unless told otherwise.
inline constexpr char kDefaultDiscoveryPrefix[] = "homeassistant";

struct Topics
{
    QString prefix;
    QString boardId;
    QString discoveryPrefix;

    QString board() const { return prefix + u'/' + boardId; }
    QString availability() const { return board() + QStringLiteral("/availability"); }
    QString channelSet(int channel) const;
    QString channelState(int channel) const;
    // Seconds on this topic switch the channel on for that long.
    QString pulseSet(int channel) const;
    QString allSet() const { return board() + QStringLiteral("/all/set"); }
    QString rawSet() const { return board() + QStringLiteral("/raw/set"); }
    QString received() const { return board() + QStringLiteral("/received"); }
    // Which bridge serves the board (retained): a second bridge for the
    // same board id learns from it that it was taken over.
    QString bridge() const { return board() + QStringLiteral("/bridge"); }
    // The board's channel names, model and version (retained JSON).
    QString config() const { return board() + QStringLiteral("/config"); }
    // Every set topic of the board, channels, all and raw.
    QString setFilter() const { return board() + QStringLiteral("/+/set"); }
    QString stateFilter() const { return board() + QStringLiteral("/+/state"); }
    QString pulseSetFilter() const { return board() + QStringLiteral("/+/pulse/set"); }
    // Home Assistant announces its start here.
    QString homeAssistantStatus() const { return discoveryPrefix + QStringLiteral("/status"); }
    QString discoveryConfig(int channel) const;
};

// ON/OFF, on/off, 1/0, true/false; nothing for anything else.
std::optional<bool> switchValue(QByteArrayView payload);

QByteArray statePayload(bool on);

} // namespace mqtt
