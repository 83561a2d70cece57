// SPDX-License-Identifier: MIT
#include "cli/parsed.h"
#include "cli/program_options.h"
#include "os/display_guard.h"
#include "sim/options.h"
#include "sim/run.h"

#include <QApplication>
#include <memory>
#include <optional>

int main(int argc, char* argv[])
{
    cli::nameProgram("relay-board-sim");
    // Ties the window to its menu entry, whose icon the desktop then shows.
    QGuiApplication::setDesktopFileName(QStringLiteral("relay-board-sim"));

    // Help, --headless, the port list and a mistyped line are answered where
    // there is no display; a window's toolkit first takes its own options out of argv.
    std::unique_ptr<QCoreApplication> app;
    if (sim::needsWindowToolkit(cli::argumentList(argc, argv))) {
        const os::DisplayGuard guard(QStringLiteral("relay-board-sim"));
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    const auto parsed = sim::optionsFromArguments(QCoreApplication::arguments());
    if (const auto status = cli::answer(parsed))
        return *status;
    const auto& options = std::get<sim::Options>(parsed);
    if (options.action == sim::Options::Action::ListPorts)
        return sim::listPorts();
    return sim::runBoard(options);
}
