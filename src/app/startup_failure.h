#pragma once

#include <QString>

// Tells the user why the panel cannot start, on standard error and in a
// dialog, and gives the exit status to leave with once the dialog is closed.
int reportStartupFailure(const QString& message);
