// SPDX-License-Identifier: MIT
#pragma once

#include "serial/port_names.h"

#include <QList>

namespace serial {

// The ports the system knows, with their stable names, sorted for choosing;
// who holds them is left out, since finding that reads all of /proc.
QList<PortEntry> listedPortEntries();

// entries with who holds each filled in: slow work (it reads every process's
// open files), to be done off a window's thread.
QList<PortEntry> withHolders(QList<PortEntry> entries);

} // namespace serial
