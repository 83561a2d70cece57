// SPDX-License-Identifier: MIT
#include "app/caption_font.h"
#include "app/command_line.h"
#include "app/simulator_launcher.h"
#include "app/startup_failure.h"
#include "cli/messages.h"
#include "cli/program_options.h"
#include "language/language.h"
#include "os/display_guard.h"
#include "os/stop_signals.h"
#include "serial/port_memory.h"
#include "serial/port_names.h"
#include "window/form1.h"

#include <QApplication>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// The port rule's choice; the status to end with when RELAY_PORT is set but blank.
std::optional<int> choosePort(const QString& option, serial::StartPort& port)
{
    port = serial::startPort(option);
    if (!port.usageError.isEmpty())
        return cli::reportUsageError(port.usageError);
    if (!port.notice.isEmpty())
        cli::printMessage(port.notice);
    return std::nullopt;
}

// Answers help, version, a usage error and the port list; nothing when the window is to run.
std::optional<int> answerFirst(const cli::Parsed<PanelOptions>& parsed)
{
    if (const auto status = cli::answer(parsed))
        return status;
    const PanelOptions& options = std::get<PanelOptions>(parsed);
    if (options.action != PanelOptions::Action::ListPorts)
        return std::nullopt;
    serial::StartPort port;
    if (const auto status = choosePort(options.device, port))
        return status;
    for (const QString& line : serial::describePortsMarking(port.device))
        cli::printLine(stdout, line);
    return 0;
}

// The application object, which takes the toolkit's own options out of argv.
// Without a display the panel says so in one line, in the system's language.
std::unique_ptr<QApplication> startToolkit(int& argc, char* argv[],
                                           language::Translations& translations)
{
    std::unique_ptr<QApplication> app;
    {
        const os::DisplayGuard displayGuard(QStringLiteral("relay-panel"),
                                            [&translations](const char* context, const char* text) {
                                                return translations.translate(context, text);
                                            });
        app = std::make_unique<QApplication>(argc, argv);
    }
    translations.install();
    if (const QString message = app::missingCaptionFontMessage(); !message.isEmpty())
        cli::printLine(stderr, message);
    return app;
}

} // namespace

int main(int argc, char* argv[])
{
    cli::nameProgram("relay-panel");
    // Ties the window to its menu entry, whose icon the desktop then shows.
    QGuiApplication::setDesktopFileName(QStringLiteral("relay-panel"));
    if (const auto early = answerBeforeToolkit(cli::argumentList(argc, argv)))
        return *answerFirst(*early);

    // The window, its messages and the lines on standard error speak the
    // system's language; the command line above stays English.
    language::Translations translations(language::systemLanguage());
    const auto app = startToolkit(argc, argv, translations);
    // SIGINT, SIGTERM and SIGHUP end the panel as closing its window does:
    // the scan ends, the port closes and puts the line back, the simulated
    // board ends with it.
    os::StopSignals stopSignals;

    const auto parsed = parsePanelArguments(QCoreApplication::arguments());
    if (const auto status = answerFirst(parsed))
        return *status;
    const PanelOptions& options = std::get<PanelOptions>(parsed);
    serial::StartPort port;
    // The simulated board lives exactly as long as the panel.
    std::unique_ptr<SimulatorLauncher> simulator;
    if (!options.simulate) {
        if (const auto status = choosePort(options.device, port))
            return *status;
    } else {
        simulator = std::make_unique<SimulatorLauncher>();
        if (!simulator->start({}))
            return reportStartupFailure(simulator->errorString());
        port.device = simulator->devicePath();
    }

    Form1 window(port.device);
    window.setPortNotice(port.notice);
    if (!window.Load() && !offerAnotherPort(window, &stopSignals))
        return 1;
    QObject::connect(&stopSignals, &os::StopSignals::stopRequested, &window, &QWidget::close);
    window.show();
    return QApplication::exec();
}
