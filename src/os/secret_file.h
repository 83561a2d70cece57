// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>

namespace os {

// A file that holds a secret (a broker password, a web users file) should be
// readable by its owner alone, as ssh and mosquitto insist. The warning to
// show when group or others can read it, naming the file and the remedy;
// nothing when only the owner can, or when the file cannot be looked at
// (whoever reads it then says why).
std::optional<QString> secretFileWarning(const QString& path);

} // namespace os
