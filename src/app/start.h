// SPDX-License-Identifier: MIT
#pragma once

#include "app/command_line.h"
#include "cli/parsed.h"

#include <QApplication>
#include <memory>
#include <optional>

namespace language {
class Translations;
}
namespace os {
class StopSignals;
}

// The steps of the panel's start, in the order main takes them.
namespace app {

// Answers help, version, a usage error and the port list (with the port the
// panel would open marked); the status to end with, nothing when the window
// is to run.
std::optional<int> answerFirst(const cli::Parsed<PanelOptions>& parsed);

// The application object, which takes the toolkit's own options out of argv.
// Without a display the panel says so in one line, in the system's language;
// without a font for the captions, it says which package to install.
std::unique_ptr<QApplication> startToolkit(int& argc, char* argv[],
                                           language::Translations& translations);

// Opens the window on the port the options and the port rule give, or on a
// simulated board, and runs it until it is closed or a stop signal comes.
// The exit status.
int runPanel(const PanelOptions& options, os::StopSignals& stopSignals);

} // namespace app
