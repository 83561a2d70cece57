// SPDX-License-Identifier: MIT
#pragma once

#include "cli/parsed.h"
#include "config/boards_file.h"
#include "mqtt/options.h"

#include <QString>
#include <optional>
#include <variant>
#include <vector>

// The steps between relay-mqtt's command line and its bridge: what the line
// only names is looked up in files.
namespace mqtt {

// Why relay-mqtt cannot start: a usage error (status 2), or a message said
// as it stands (status 1).
using StartFailure = std::variant<cli::UsageError, QString>;

// Says why on standard error; the status to end with.
int reportStartFailure(const StartFailure& failure);

// The name a device's default board id is made from: the name of its link
// in byIdFolder when there is one, which stays the same whichever USB socket
// the adapter is in; else deviceName's.
QString boardIdName(const QString& device,
                    const QString& byIdFolder = QStringLiteral("/dev/serial/by-id"));

// The --names file's names under the command line's, into options.names;
// nothing to do without a file.
std::optional<StartFailure> readNamesFile(Options& options);

// The options of each board of a board file: the file's broker settings
// under those the command line gave (fromLine.lineBrokerOptions), and each
// board's port, id, names, rules, gap and raw frames; every board waits for
// its port. A broker setting that cannot work is a usage error at its place
// in the file.
std::variant<std::vector<Options>, cli::UsageError> boardOptions(const Options& fromLine,
                                                                 const config::BoardsFile& file);

// What relay-mqtt serves: the board of its command line (with its --names
// file read), or every board of its --config file.
std::variant<std::vector<Options>, StartFailure> boardsToServe(Options options);

} // namespace mqtt
