// SPDX-License-Identifier: MIT
#pragma once

#include "cli/parsed.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace sim {

// A replug's times are at most a day: a longer one is a typing slip.
inline constexpr std::chrono::milliseconds kLongestReplugTime = std::chrono::hours(24);

// What a relay-board-sim command line asks for.
struct Options
{
    enum class Action { Run, ListPorts };

    Action action = Action::Run;
    // No window: each frame is logged on standard output.
    bool headless = false;
    // A symbolic link kept pointing at the current pseudo-terminal; none when empty.
    QString linkPath;
    // Play one replug this long after start.
    std::optional<std::chrono::milliseconds> restartAfter;
    // How long a replug leaves the board unplugged.
    std::chrono::milliseconds away{1000};
};

// Reads a full command line (program name first), once the toolkit has taken
// its own options from it when there is a window.
cli::Parsed<Options> optionsFromArguments(const QStringList& arguments);

// Whether the line needs the window's toolkit before it can be read: not for
// --headless, help, version or the port list, nor for a line whose every
// word is the simulator's own, which is read and refused or run without one.
// Words the simulator does not know may be the toolkit's own
// (-platform offscreen), so such a line waits for the toolkit unless it
// asks for no window.
bool needsWindowToolkit(const QStringList& arguments);

} // namespace sim
