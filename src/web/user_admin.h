// SPDX-License-Identifier: MIT
#pragma once

#include "web/options.h"

#include <QTextStream>

namespace web {

// --add-user: reads the password from standard input (asked twice without
// echo on a terminal) and stores its hash. The exit status.
int addUser(const Options& options, QTextStream& err);
// --remove-user. The exit status.
int removeUser(const Options& options, QTextStream& err);

} // namespace web
