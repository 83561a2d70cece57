// SPDX-License-Identifier: MIT
#pragma once

#include <QProcessEnvironment>

// The environment for a program a test starts, with a runtime directory of
// its own: Qt then has nothing to warn about on standard error, and a test
// can hold the program to exactly the lines it writes there.
QProcessEnvironment programEnvironment();

// The system's environment with no display to open and Qt told to open an X
// one: a window program then meets what it meets on a machine without a desktop.
QProcessEnvironment noDisplayEnvironment();
