// SPDX-License-Identifier: MIT
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <optional>

namespace serial {

// Where the panel's port comes from, strongest first.
enum class PortSource {
    Argument,    // --port DEVICE
    Environment, // RELAY_PORT, as relayctl reads it
    Remembered,  // the port chosen in the window last time
    PortOne,     // serial port 1
};

// What the remembered port setting holds, checked.
struct RememberedPort
{
    QString device;  // empty when none is remembered or it cannot be used
    QString problem; // why a remembered value cannot be used, empty when none
};

// Checks a remembered value as read from the settings file.
RememberedPort checkRememberedPort(const QVariant& value, QSettings::Status status,
                                   const QString& file);
// The remembered port of this user, checked.
RememberedPort readRememberedPort();

struct StartPort
{
    QString device;
    PortSource source = PortSource::PortOne;
    // A remembered port that could not be used, and which port is used
    // instead: to be told to the user wherever the port is shown.
    QString notice;
    // Set when the port cannot be chosen at all (RELAY_PORT set but blank):
    // one line for a usage error; device is empty then.
    QString usageError;

    friend bool operator==(const StartPort&, const StartPort&) = default;
};

// The one rule by which the panel, relayctl and relay-mqtt choose a port:
// --port when given; else RELAY_PORT when set (set but blank is a usage
// error); else the port last chosen in the panel; else serial port 1.
// variable is empty (std::nullopt) when RELAY_PORT is not set at all.
StartPort startPort(const QString& argument, const std::optional<QString>& variable,
                    const RememberedPort& remembered);
// The same rule with RELAY_PORT and the remembered port of this user.
StartPort startPort(const QString& argument);
// RELAY_PORT, std::nullopt when it is not set.
std::optional<QString> portVariable();
// RELAY_PORT as the command-line programs' plans take it: a null string when
// it is not set, an empty one when it is set to nothing (a mistake to report,
// not the same as none).
QString portVariableText();

// Every known port, one line each for --list-ports, the one the rule
// chose marked (and listed first when the system does not know it).
QStringList describePortsMarking(const QString& chosen);

// The port the user last chose in the window, kept with QSettings under
// the program's own names (~/.config/relay-panel/relay-panel.conf on Linux).
QString rememberedPort();
void rememberPort(const QString& device);

} // namespace serial
