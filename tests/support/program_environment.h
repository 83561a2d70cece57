#pragma once

#include <QProcessEnvironment>

// The environment for a program a test starts, with a runtime directory of
// its own: Qt then has nothing to warn about on standard error, and a test
// can hold the program to exactly the lines it writes there.
QProcessEnvironment programEnvironment();
