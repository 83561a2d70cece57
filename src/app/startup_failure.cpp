// SPDX-License-Identifier: MIT
#include "app/startup_failure.h"

#include "cli/messages.h"
#include "os/stop_signals.h"
#include "serial/port_memory.h"
#include "window/form1.h"
#include "window/port_chooser.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <cstdio>

namespace app {

namespace {

// Tells the user about a failed start, on standard error and in a dialog. reportStartupFailure
// shows the reason once and gives status 1, while offerAnotherPort keeps asking for a port until
// one opens, the user gives up or a stop request comes. Both print before they open a dialog, so
// the reason is written even while the dialog waits.
void printError(const QString& message)
{
    cli::printMessage(message);
}

} // namespace

int reportStartupFailure(const QString& message)
{
    printError(message);
    QMessageBox box(QMessageBox::Critical,
                    QCoreApplication::translate("StartupFailure", "Relay Panel"), message,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("startupFailure"));
    box.exec();
    return 1;
}

bool offerAnotherPort(window::Form1& window, os::StopSignals* stopSignals)
{
    printError(window.startupError());
    // The connection below catches only later requests, so one already received is checked for
    // here.
    if (stopSignals && stopSignals->received() != 0)
        return false;
    window::PortChooser chooser(window::PortChooser::Purpose::StartUp);
    bool stopped = false;
    if (stopSignals)
        QObject::connect(stopSignals, &os::StopSignals::stopRequested, &chooser, [&] {
            // Kept apart from the dialog's result, so that a stop also ends the loop when the
            // dialog had just been accepted.
            stopped = true;
            chooser.reject();
        });
    chooser.offerSystemPorts(window.port().deviceName());
    chooser.setProblem(window.startupError());
    while (chooser.exec() == QDialog::Accepted && !stopped) {
        const QString device = chooser.chosenDevice();
        if (window.switchPort(device)) {
            serial::rememberPort(device);
            return true;
        }
        printError(window.portError());
        chooser.setProblem(window.portError());
    }
    return false;
}

} // namespace app
