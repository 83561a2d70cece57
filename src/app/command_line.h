// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// What the relay panel was asked to do on its command line.
struct PanelOptions
{
    enum class Action { Run, Help, Version, ListPorts, UsageError };

    Action action = Action::Run;
    QString device;        // empty: RELAY_PORT, the remembered port, serial port 1
    bool simulate = false; // start the simulated board and connect to it
    QString text;          // help text, version line or the usage error line
};

// Reads the command line once the toolkit has taken its own options from it
// (-platform offscreen, -style=fusion, ... in every spelling it accepts).
PanelOptions parsePanelArguments(const QStringList& arguments);

// Help, version and the port list need no display, so they are answered
// before the toolkit starts; the toolkit's options are still in the
// arguments then and are passed over. Run when none of them is asked for.
PanelOptions panelInformationRequest(const QStringList& arguments);
