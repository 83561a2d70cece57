// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QString>
#include <chrono>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace mqtt {

// What relay-mqtt tells the broker about its board, retained on
// <prefix>/<id>/config, for every program that shows the board to a person.
QString boardModel();
// Long enough for "Pump, greenhouse north", short enough for a switch's label.
inline constexpr qsizetype kMaxChannelName = 64;

// Channel number (1-16) -> the name a person gave it.
using ChannelNames = std::map<int, QString>;

struct BoardConfig
{
    ChannelNames names;
    QString model;
    QString version;
    // The board's rules as a page shows them: channel -> its pulse, the
    // interlocked groups and the dead time between their OFF and next ON.
    std::map<int, std::chrono::milliseconds> pulses{};
    std::vector<std::vector<int>> interlocks{};
    std::chrono::milliseconds deadTime{0};

    friend bool operator==(const BoardConfig&, const BoardConfig&) = default;
};

// One "N=TEXT" (channel 1-16, a name of printable characters, trimmed);
// the reason when it is not one.
std::variant<std::pair<int, QString>, QString> channelNameEntry(const QString& text);

// A names file: one N=TEXT a line; blank lines and lines starting with #
// are skipped. The reason names the first bad line.
std::variant<ChannelNames, QString> channelNamesFromText(const QString& text);

// The channel's name, "Relay N" when it has none.
QString channelName(const ChannelNames& names, int channel);

// Interlocked groups as JSON: [[5, 6], [7, 8, 9]].
QJsonArray interlockJson(const std::vector<std::vector<int>>& groups);

// {"names": {"5": "Pump"}, "model": ..., "version": ...} as compact JSON,
// with "pulse": {"3": 2.0} (seconds) and "interlock": [[5, 6]] with
// "dead-time": 0.5 (seconds) when the board has such rules.
QByteArray configPayload(const BoardConfig& config);
// Nothing when the payload is not such an object; names that break the
// rules above are left out, and so are pulses, groups and dead times that
// could not be a board's (channels outside 1-16, a group of one, negative
// or endless times).
std::optional<BoardConfig> configFromPayload(QByteArrayView payload);

} // namespace mqtt
