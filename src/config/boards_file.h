// SPDX-License-Identifier: MIT
#pragma once

#include "cli/parsed.h"
#include "rules/board_rules.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <map>
#include <optional>
#include <variant>
#include <vector>

// One TOML file for every board of a machine: the broker relay-mqtt reaches,
// and each board's id, port, channel names and rules. relay-mqtt serves the
// boards, relayctl takes one board's port, names and rules from it.
namespace config {

// The file relay-mqtt's system service reads.
inline constexpr char kDefaultBoardsFile[] = "/etc/relay-mqtt/boards.toml";

// Where a value stands in the file, counted from 1.
struct Place
{
    int line = 1;
    int column = 1;

    friend bool operator==(const Place&, const Place&) = default;
};

// A text from the file and its place, for a program that checks it further
// (a broker's address) to say where it is wrong.
struct PlacedText
{
    QString text;
    Place place;

    friend bool operator==(const PlacedText&, const PlacedText&) = default;
};

// The [broker] table, the settings relay-mqtt's broker options take; each
// is missing when the file does not set it.
struct BrokerSettings
{
    std::optional<PlacedText> url;
    std::optional<PlacedText> topicPrefix;
    std::optional<PlacedText> username;
    std::optional<PlacedText> passwordFile;
    std::optional<PlacedText> caFile;
    std::optional<PlacedText> discoveryPrefix;
    std::optional<bool> discovery;
    std::optional<bool> wait;

    friend bool operator==(const BrokerSettings&, const BrokerSettings&) = default;
};

// One [[board]] table.
struct BoardSettings
{
    QString id;
    QString port;
    // Channel (1-16) -> its name.
    std::map<int, QString> names;
    rules::Rules rules;
    // The pause after each frame; the program's default when missing.
    std::optional<std::chrono::milliseconds> gap;
    bool allowRaw = false;
    // The board's [[board]] line.
    Place place;

    friend bool operator==(const BoardSettings&, const BoardSettings&) = default;
};

struct BoardsFile
{
    QString path;
    BrokerSettings broker;
    std::vector<BoardSettings> boards;
};

// "boards.toml:7:12: message", how every refusal of the file reads.
QString placed(const QString& path, Place place, const QString& message);

// The file's text read as TOML and checked whole: a usage error names the
// first place that cannot work and what was expected there (bad TOML, a
// key the file may not hold, a value of the wrong kind, a channel outside
// 1-16, an interlock group of one channel or a channel in two groups, a
// pulse outside 0.1 s to 24 h, two boards with one port or one id).
std::variant<BoardsFile, cli::UsageError> boardsFromText(const QString& path,
                                                         const QByteArray& text);

// The same for a file on disk; one that cannot be read is a usage error too.
std::variant<BoardsFile, cli::UsageError> readBoardsFile(const QString& path);

// The board of the file with this id; nothing when there is none.
const BoardSettings* findBoard(const BoardsFile& file, const QString& id);

} // namespace config
