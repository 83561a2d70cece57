// SPDX-License-Identifier: MIT
#pragma once

#include "cli/parsed.h"
#include "mqtt_common/broker_options.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <variant>

namespace web {

inline constexpr char kProgramName[] = "relay-web";

enum class Action { Run, AddUser, RemoveUser };

// Everything a relay-web command line asks for, checked before a file, the
// broker or a socket is touched; the broker's part as relay-mqtt reads it.
struct Options : mqtt::BrokerOptions
{
    Action action = Action::Run;
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    // 0 takes any free port (and says which).
    quint16 listenPort = 8080;
    // Names besides the listen address that requests may give as Host.
    QStringList serverNames;
    QString usersFile;
    QString tlsCertificate;
    QString tlsKey;
    // The user --add-user or --remove-user names.
    QString user;
};

// Reads a full command line (program name first); password is
// RELAY_MQTT_PASSWORD's value.
cli::Parsed<Options> optionsFromArguments(const QStringList& arguments, const QString& password);

// HOST:PORT with an IP address or localhost ([::1]:8080 for IPv6).
std::variant<std::pair<QHostAddress, quint16>, QString> listenAddress(const QString& text);

// The one warning a server that others reach without TLS gives: their
// passwords would cross the network readable. Nothing otherwise.
std::optional<QString> plainTextWarning(const Options& options);

// "http://127.0.0.1:8080/", as the log names the page.
QString pageUrl(const Options& options, quint16 port);

} // namespace web
