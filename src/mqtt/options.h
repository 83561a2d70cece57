// SPDX-License-Identifier: MIT
#pragma once

#include "cli/parsed.h"
#include "frame/pacing.h"
#include "mqtt_common/board_config.h"
#include "mqtt_common/broker_options.h"
#include "mqtt_common/topics.h"
#include "rules/board_rules.h"
#include "serial/port_memory.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <variant>

namespace mqtt {

inline constexpr char kProgramName[] = "relay-mqtt";

enum class Action { ListPorts, Run };

// Everything a relay-mqtt command line asks for, checked before the port or
// the broker is touched; the broker's part as relay-web reads it (wait keeps
// trying the port too).
struct Options : BrokerOptions
{
    Action action = Action::Run;
    // The port list for --list-ports.
    QString text;
    QString device;
    // A remembered port that could not be used, and which port is used instead.
    QString portNotice;
    // Empty until worked out from the device (see boardIdFromName).
    QString boardId;
    QString discoveryPrefix = QString::fromLatin1(kDefaultDiscoveryPrefix);
    bool discovery = true;
    std::chrono::milliseconds gap = frame::kFrameGap;
    bool restore = false;
    bool allowRaw = false;
    // The channels' names from --name; they win over the --names file's.
    ChannelNames names;
    // N=TEXT lines (--names); read when the bridge starts.
    QString namesFile;
    // The board's rules; --restore is the power-on rule "restore" for
    // every channel.
    rules::Rules rules;
    // Keep trying a port that is not there at start (--wait, and every
    // board of a board file, so that one unplugged board keeps none of the
    // others from being served).
    bool waitForPort = false;
    // --config: serve every board of this board file.
    QString configFile;
    // The broker options the command line gave beside --config: they win
    // over the file's.
    QStringList lineBrokerOptions;
};

using UsageError = cli::UsageError;

// The environment variables the command line falls back on.
struct Environment
{
    // RELAY_PORT: null when it is not set, empty when it is set to nothing.
    QString port;
    QString password; // RELAY_MQTT_PASSWORD
};

// Reads a full command line (program name first). remembered is the port
// last chosen in the panel, which relay-mqtt follows too.
cli::Parsed<Options> optionsFromArguments(const QStringList& arguments,
                                          const Environment& environment,
                                          const serial::RememberedPort& remembered = {});

// The names file's names with the command line's on top.
std::variant<ChannelNames, QString> channelNames(const Options& options,
                                                 const QString& namesFileText);

// A board id made from a device name (a /dev/serial/by-id link's name or the
// device's own): every character a board id may not hold becomes "_".
QString boardIdFromName(const QString& name);

// The name a device's default board id is made from: a /dev/serial/by-id
// link's own name, the path below /dev with "/" as "-" ("ttyUSB0", "pts-4"),
// the file name elsewhere.
QString deviceName(const QString& devicePath);

} // namespace mqtt
