// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace serial {

// Puts a line that a killed program left behind into a state the serial
// port layer can open again: a speed other than baudRate and no parity (it
// refuses, with "Invalid argument", a setting that changes nothing on the
// line) and no exclusive hold. Does nothing, and returns false, when a live program
// holds the device's lock, so a line in use is never touched.
bool resetLineLeftBehind(const QString& device, qint32 baudRate);

} // namespace serial
