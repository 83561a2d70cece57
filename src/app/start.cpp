// SPDX-License-Identifier: MIT
#include "app/start.h"

#include "app/caption_font.h"
#include "app/simulator_launcher.h"
#include "app/startup_failure.h"
#include "cli/messages.h"
#include "language/language.h"
#include "os/display_guard.h"
#include "os/stop_signals.h"
#include "serial/port_memory.h"
#include "serial/port_names.h"
#include "window/form1.h"

namespace app {
namespace {

// The port rule's choice; the status to end with when RELAY_PORT is set but blank.
std::optional<int> choosePort(const QString& option, serial::StartPort& port)
{
    port = serial::startPort(option);
    // A usage error ends the program with status 2; a notice is only printed, and the start goes
    // on with the port chosen.
    if (!port.usageError.isEmpty())
        return cli::reportUsageError(port.usageError);
    if (!port.notice.isEmpty())
        cli::printMessage(port.notice);
    return std::nullopt;
}

} // namespace

std::optional<int> answerFirst(const cli::Parsed<PanelOptions>& parsed)
{
    // Help, version and usage errors are printed and leave here, so the std::get below finds
    // PanelOptions and cannot throw.
    if (const auto status = cli::answer(parsed))
        return status;
    const PanelOptions& options = std::get<PanelOptions>(parsed);
    if (options.action != PanelOptions::Action::ListPorts)
        return std::nullopt;
    serial::StartPort port;
    // Uses the same choice as a real start, so the port marked in the list is the one a run with
    // this line would try.
    if (const auto status = choosePort(options.device, port))
        return status;
    for (const QString& line : serial::describePortsMarking(port.device))
        cli::printLine(stdout, line);
    return 0;
}

std::unique_ptr<QApplication> startToolkit(int& argc, char* argv[],
                                           language::Translations& translations)
{
    std::unique_ptr<QApplication> application;
    {
        // Guards only the construction of QApplication, hence the inner block. It gets its texts
        // directly from translations, because install() comes only after the application exists.
        const os::DisplayGuard displayGuard(QStringLiteral("relay-panel"),
                                            [&translations](const char* context, const char* text) {
                                                return translations.translate(context, text);
                                            });
        application = std::make_unique<QApplication>(argc, argv);
    }
    translations.install();
    // Comes after install(), so the warning can be translated, and after the application, which
    // the font query needs.
    if (const QString message = missingCaptionFontMessage(); !message.isEmpty())
        cli::printLine(stderr, message);
    return application;
}

int runPanel(const PanelOptions& options, os::StopSignals& stopSignals)
{
    serial::StartPort port;
    // The simulated board lives exactly as long as the panel.
    std::unique_ptr<SimulatorLauncher> simulator;
    // With --simulate the port rule is not asked at all: the device comes from the simulator
    // alone.
    if (!options.simulate) {
        if (const auto status = choosePort(options.device, port))
            return *status;
    } else {
        simulator = std::make_unique<SimulatorLauncher>();
        if (!simulator->start({}))
            return reportStartupFailure(simulator->errorString());
        port.device = simulator->devicePath();
    }

    // Declared after simulator and so destroyed before it, which matters because the window is
    // given a restarter that points at the launcher.
    window::Form1 window(port.device);
    window.setPortNotice(port.notice);
    // Closing the simulated board's window ends it; the panel can start it again.
    if (simulator)
        window.setBoardStarter(simulator->restarter({}), port.device);
    // The chooser opens only when Load() fails. If a port picked there opens, the start goes on
    // with this same window; otherwise the status is 1.
    if (!window.Load() && !offerAnotherPort(window, &stopSignals))
        return 1;
    // Connected only now because offerAnotherPort listens for stop requests itself. From here a
    // stop closes the window, and by Qt's default closing the last window ends exec().
    QObject::connect(&stopSignals, &os::StopSignals::stopRequested, &window, &QWidget::close);
    window.show();
    return QApplication::exec();
}

} // namespace app
