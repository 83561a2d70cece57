// SPDX-License-Identifier: MIT
#pragma once

#include "cli/parsed.h"
#include "mqtt/options.h"

#include <QString>
#include <optional>
#include <variant>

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

} // namespace mqtt
