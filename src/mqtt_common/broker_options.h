// SPDX-License-Identifier: MIT
#pragma once

#include "cli/command_line.h"
#include "cli/parsed.h"
#include "mqtt_common/broker_address.h"

#include <QString>
#include <QStringList>
#include <optional>

// What relay-mqtt and relay-web are told of the broker on their command
// lines, worded and checked once for both.
namespace mqtt {

// The variable a broker password comes from when no file is named: the
// command line is no place for it, as every user of the machine can read it.
inline constexpr char kPasswordVariable[] = "RELAY_MQTT_PASSWORD";

struct BrokerOptions
{
    BrokerAddress broker;
    QString topicPrefix = QStringLiteral("relays");
    QString username;
    // The password's file (--password-file); read when the program starts.
    QString passwordFile;
    // RELAY_MQTT_PASSWORD, used when no file is named.
    QString password;
    QString caFile;
    // Keep trying a broker that cannot be reached at start.
    bool wait = false;

    friend bool operator==(const BrokerOptions&, const BrokerOptions&) = default;
};

// --broker, --topic-prefix, --username, --password-file, --ca-file and
// --wait, which keeps trying what waitedFor names ("a broker"); --password is
// known but hidden, so that it is refused with its reason.
void addBrokerOptions(cli::CommandLine& line, const QString& waitedFor);

// The long names of the options addBrokerOptions adds ("broker", ...).
QStringList brokerOptionNames();

// Reads the line as every program does, then refuses --password and any
// word that is not an option: neither program takes one.
std::optional<cli::Ending> readBrokerCommandLine(cli::CommandLine& line,
                                                 const QStringList& arguments);

// The broker's options from a line read without an ending; password is
// RELAY_MQTT_PASSWORD's value.
std::optional<cli::UsageError> readBrokerOptions(const cli::CommandLine& line,
                                                 const QString& password, BrokerOptions& options);

// The usage error of a topic prefix option (--topic-prefix,
// --discovery-prefix) that cannot work; nothing when it can.
std::optional<cli::UsageError> prefixUsageError(const QString& option, const QString& prefix);

} // namespace mqtt
