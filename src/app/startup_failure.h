// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace window {
class Form1;
}
namespace os {
class StopSignals;
}

namespace app {

// Tells the user why the panel cannot start, on standard error and in a
// dialog, and gives the exit status to leave with once the dialog is closed.
int reportStartupFailure(const QString& message);

// The start-up port could not be opened (window.startupError() says why):
// says so on standard error and lets the user pick another port in place of
// the bare error, with Quit as the default button. True once a port picked
// there is open, and it is remembered; false when the user quits or a stop
// signal comes (the dialog closes at once). Nothing is sent anywhere before
// the user chooses.
bool offerAnotherPort(window::Form1& window, os::StopSignals* stopSignals = nullptr);

} // namespace app
