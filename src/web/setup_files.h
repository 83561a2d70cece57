// SPDX-License-Identifier: MIT
#pragma once

#include "web/options.h"

#include <QStringList>
#include <optional>

namespace web {

// What relay-web finds wrong with the files it is given, before it serves.
struct SetupFiles
{
    // Each to be logged, and relay-web runs.
    QStringList warnings;
    // Why relay-web must not start: exit 1.
    std::optional<QString> refusal;
};

// The users file and the TLS key must be their owner's alone (others
// reading them is warned about, others changing them refused), and the key
// must be the certificate's. Reading the users file itself is
// loginsFromUsersFile's.
SetupFiles checkSetupFiles(const Options& options);

} // namespace web
