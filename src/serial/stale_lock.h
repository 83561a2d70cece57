// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace serial {

// Removes device's lock file when it names no live process: one a program
// left when it ended, or one a power cut left empty or garbled. A lock that
// cannot be read is left alone for its first second, as it may be one that
// another program is writing this instant.
void removeStaleLock(const QString& device);

} // namespace serial
