// SPDX-License-Identifier: MIT
#include "app/command_line.h"
#include "app/start.h"
#include "cli/program_options.h"
#include "language/language.h"
#include "os/stop_signals.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    cli::nameProgram("relay-panel");
    // Ties the window to its menu entry, whose icon the desktop then shows.
    QGuiApplication::setDesktopFileName(QStringLiteral("relay-panel"));
    if (const auto early = app::answerBeforeToolkit(cli::argumentList(argc, argv)))
        return *app::answerFirst(*early);

    // The window, its messages and the lines on standard error speak the
    // system's language; the command line above stays English.
    language::Translations translations(language::systemLanguage());
    const auto application = app::startToolkit(argc, argv, translations);
    // SIGINT, SIGTERM and SIGHUP end the panel as closing its window does:
    // the scan ends, the port closes and puts the line back, the simulated
    // board ends with it.
    os::StopSignals stopSignals;

    const auto parsed = app::parsePanelArguments(QCoreApplication::arguments());
    if (const auto status = app::answerFirst(parsed))
        return *status;
    return app::runPanel(std::get<app::PanelOptions>(parsed), stopSignals);
}
