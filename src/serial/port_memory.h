// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace serial {

// Where the panel's port comes from, strongest first.
enum class PortSource {
    Argument,    // --port DEVICE
    Environment, // RELAY_PORT, as relayctl reads it
    Remembered,  // the port chosen in the window last time
    PortOne,     // serial port 1
};

struct StartPort
{
    QString device;
    PortSource source = PortSource::PortOne;

    friend bool operator==(const StartPort&, const StartPort&) = default;
};

// The port to open at start-up. Empty texts count as not given.
StartPort startPort(const QString& argument, const QString& variable, const QString& remembered);

// The port the user last chose in the window, kept with QSettings under
// the program's own names (~/.config/relay-panel/relay-panel.conf on Linux).
QString rememberedPort();
void rememberPort(const QString& device);

} // namespace serial
