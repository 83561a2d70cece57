// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>

namespace os {

// A file that holds a secret (a broker password, a web users file, a TLS
// key) should be readable by its owner alone, as ssh and mosquitto insist.
// The warning to show when group or others can read it, naming the file and
// the remedy; nothing when only the owner can, or when the file cannot be
// looked at (whoever reads it then says why).
std::optional<QString> secretFileWarning(const QString& path);

// What a secret file's mode says about trusting it.
struct SecretFileProblem
{
    // Group or others can write it: whoever can decides who logs in or which
    // key serves, so the file is not used.
    bool refused = false;
    QString message;
};

// The refusal when group or others can write the file, else the warning
// when they can read it; nothing when it is its owner's alone or cannot be
// looked at.
std::optional<SecretFileProblem> secretFileProblem(const QString& path);

} // namespace os
