// SPDX-License-Identifier: MIT
#pragma once

#include "sim/options.h"

#include <QStringList>

namespace sim {

// Lists the system's serial ports on standard output; the exit status.
int listPorts();

// Starts the board as the options say, in its window or with its log on
// standard output, and runs until stopped; the exit status.
int runBoard(const Options& options);

} // namespace sim
