// SPDX-License-Identifier: MIT
#pragma once

#include "cli/parsed.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace app {

// What the relay panel was asked to do on its command line.
struct PanelOptions
{
    enum class Action { Run, ListPorts };

    Action action = Action::Run;
    QString device;        // empty: RELAY_PORT, the remembered port, serial port 1
    bool simulate = false; // start the simulated board and connect to it
};

// Reads the command line once the toolkit has taken its own options from it
// (-platform offscreen, -style=fusion, ... in every spelling it accepts).
cli::Parsed<PanelOptions> parsePanelArguments(const QStringList& arguments);

// What is answered before the toolkit starts, needing no display: help,
// version and the port list, whatever else the line holds, and a usage error
// in a line whose every word is the panel's own. Nothing when the window is
// to run, or when words the panel does not know may be the toolkit's own.
std::optional<cli::Parsed<PanelOptions>> answerBeforeToolkit(const QStringList& arguments);

} // namespace app
