// SPDX-License-Identifier: MIT
#include "sim/run.h"

#include "cli/messages.h"
#include "language/language.h"
#include "os/stop_signals.h"
#include "serial/port_names.h"
#include "sim/board_window.h"
#include "sim/log_output.h"
#include "sim/simulator.h"

#include <QCoreApplication>
#include <QTimer>
#include <memory>
#include <unistd.h>

namespace sim {
namespace {

std::unique_ptr<BoardWindow> showWindow(Simulator& simulator)
{
    auto window = std::make_unique<BoardWindow>();
    // The raw pointer stays valid after the return: moving the unique_ptr hands over ownership,
    // not the window itself.
    BoardWindow* shown = window.get();
    // The simulator has already started, so signals it emitted while starting are gone; the window
    // takes the current path and line by hand before it follows changes.
    shown->showDevicePath(simulator.devicePath());
    if (const auto line = simulator.lastLineSeen())
        shown->showLine(*line);
    QObject::connect(&simulator, &Simulator::logged, shown, &BoardWindow::appendLog);
    QObject::connect(&simulator, &Simulator::lineSeenChanged, shown, &BoardWindow::showLine);
    QObject::connect(&simulator, &Simulator::relaysChanged, shown,
                     [shown, &simulator] { shown->showRelays(simulator.board().relays()); });
    QObject::connect(&simulator, &Simulator::devicePathChanged, shown,
                     &BoardWindow::showDevicePath);
    shown->show();
    return window;
}

} // namespace

// Finding no ports is not a failure: the message is printed and the exit status is still 0.
int listPorts()
{
    const QStringList ports = serial::describeAvailablePorts();
    if (ports.isEmpty())
        cli::printMessage(QStringLiteral("the system knows no serial ports"));
    for (const QString& line : ports)
        cli::printLine(stdout, line);
    return 0;
}

int runBoard(const Options& options)
{
    // The window speaks the system's language; the headless log stays English
    // for the scripts that read it.
    std::unique_ptr<language::Translations> translations;
    if (!options.headless) {
        translations = std::make_unique<language::Translations>(language::systemLanguage());
        translations->install();
    }
    // Stopped by a signal, the board closes its pseudo-terminal and ends with status 0.
    os::StopSignals stopSignals;
    QObject::connect(&stopSignals, &os::StopSignals::stopRequested, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    // Declared before window and log so that it is destroyed after them. The window's relay slot
    // holds a reference to the simulator.
    Simulator simulator;
    simulator.setLinkPath(options.linkPath);
    if (!simulator.start()) {
        cli::printMessage(simulator.errorString());
        return 1;
    }
    // Printed in both modes and before the log is connected, so the path comes ahead of the log
    // lines that LogOutput writes.
    cli::printLine(stdout, simulator.devicePath());

    std::unique_ptr<BoardWindow> window;
    std::unique_ptr<LogOutput> log;
    if (options.headless) {
        log = std::make_unique<LogOutput>(STDOUT_FILENO);
        QObject::connect(&simulator, &Simulator::logged, log.get(), &LogOutput::writeLine);
    } else {
        window = showWindow(simulator);
    }
    // Tests whether a delay was given, not its size. The timer can fire only once exec() runs the
    // loop, and away is copied into the lambda.
    if (options.restartAfter) {
        QTimer::singleShot(*options.restartAfter, &simulator,
                           [&simulator, away = options.away] { simulator.replug(away); });
    }
    return QCoreApplication::exec();
}

} // namespace sim
