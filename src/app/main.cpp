// SPDX-License-Identifier: MIT
#include "app/caption_font.h"
#include "app/command_line.h"
#include "app/simulator_launcher.h"
#include "app/startup_failure.h"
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

// Answers help, version and the port list; nothing for the other actions.
std::optional<int> answerInformation(const PanelOptions& options)
{
    switch (options.action) {
    case PanelOptions::Action::Help:
    case PanelOptions::Action::Version:
        cli::printLine(stdout, options.text);
        return 0;
    case PanelOptions::Action::ListPorts: {
        const serial::StartPort port = serial::startPort(options.device);
        if (!port.usageError.isEmpty()) {
            cli::printLine(stderr, cli::usageErrorText(port.usageError));
            return cli::kUsageErrorStatus;
        }
        if (!port.notice.isEmpty())
            cli::printLine(stderr, QStringLiteral("relay-panel: ") + port.notice);
        for (const QString& line : serial::describePortsMarking(port.device))
            cli::printLine(stdout, line);
        return 0;
    }
    case PanelOptions::Action::UsageError:
        cli::printLine(stderr, options.text);
        return cli::kUsageErrorStatus;
    case PanelOptions::Action::Run:
        break;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("relay-panel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAY_VERSION));
    // Ties the window to its menu entry, whose icon the desktop then shows.
    QGuiApplication::setDesktopFileName(QStringLiteral("relay-panel"));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const auto status = answerInformation(panelInformationRequest(arguments)))
        return *status;

    // The window, its messages and the lines on standard error speak the
    // system's language; the command line above stays English.
    language::Translations translations(language::systemLanguage());
    // Without a display the panel says so in one line, in that language.
    std::optional<os::DisplayGuard> displayGuard;
    displayGuard.emplace(QStringLiteral("relay-panel"),
                         [&translations](const char* context, const char* text) {
                             return translations.translate(context, text);
                         });
    // The application object takes the toolkit's own options out of argv.
    QApplication app(argc, argv);
    displayGuard.reset();
    translations.install();
    if (const QString message = app::missingCaptionFontMessage(); !message.isEmpty())
        cli::printLine(stderr, message);

    // SIGINT, SIGTERM and SIGHUP end the panel as closing its window does:
    // the scan ends, the port closes and puts the line back, the simulated
    // board ends with it.
    os::StopSignals stopSignals;

    const PanelOptions options = parsePanelArguments(QCoreApplication::arguments());
    if (const auto status = answerInformation(options))
        return *status;

    QString device;
    QString portNotice;
    // The simulated board lives exactly as long as the panel.
    std::unique_ptr<SimulatorLauncher> simulator;
    if (!options.simulate) {
        const serial::StartPort port = serial::startPort(options.device);
        if (!port.usageError.isEmpty()) {
            cli::printLine(stderr, cli::usageErrorText(port.usageError));
            return cli::kUsageErrorStatus;
        }
        device = port.device;
        portNotice = port.notice;
        if (!portNotice.isEmpty())
            cli::printLine(stderr, QStringLiteral("relay-panel: ") + portNotice);
    } else {
        simulator = std::make_unique<SimulatorLauncher>();
        if (!simulator->start({}))
            return reportStartupFailure(simulator->errorString());
        device = simulator->devicePath();
    }

    Form1 window(device);
    window.setPortNotice(portNotice);
    if (!window.Load() && !offerAnotherPort(window, &stopSignals))
        return 1;
    QObject::connect(&stopSignals, &os::StopSignals::stopRequested, &window, &QWidget::close);
    window.show();
    return app.exec();
}
