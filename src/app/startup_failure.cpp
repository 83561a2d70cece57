// SPDX-License-Identifier: MIT
#include "app/startup_failure.h"

#include "serial/port_memory.h"
#include "serial/port_names.h"
#include "window/form1.h"
#include "window/port_chooser.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <cstdio>

namespace {

void printError(const QString& message)
{
    std::fprintf(stderr, "relay-panel: %s\n", qPrintable(message));
    std::fflush(stderr);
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

bool offerAnotherPort(Form1& window)
{
    printError(window.startupError());
    PortChooser chooser(PortChooser::Purpose::StartUp);
    chooser.setPorts(serial::availablePortEntries(), window.port().deviceName());
    chooser.setProblem(window.startupError());
    while (chooser.exec() == QDialog::Accepted) {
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
