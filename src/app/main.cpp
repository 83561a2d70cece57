#include "app/command_line.h"
#include "app/simulator_launcher.h"
#include "app/startup_failure.h"
#include "serial/port_names.h"
#include "window/form1.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

void printLine(FILE* stream, const QString& text)
{
    std::fputs(qPrintable(text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n')),
               stream);
    std::fflush(stream);
}

// Without a display Qt prints several lines and then aborts. While the GUI
// starts, hold its messages back; if it gives up, say why in one line and
// leave with an ordinary error status instead of a core dump.
bool startingGui = false;
QStringList heldMessages;
QtMessageHandler defaultHandler = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!startingGui) {
        defaultHandler(type, context, message);
        return;
    }
    if (type != QtFatalMsg) {
        heldMessages << message;
        return;
    }
    const QString reason = heldMessages.isEmpty() ? message : heldMessages.constFirst();
    printLine(stderr,
              QStringLiteral("relay-panel: cannot open the display (%1); run it on a "
                             "desktop session or under a virtual X server such as xvfb-run.")
                  .arg(reason.trimmed()));
    std::_Exit(1);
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
    const PanelOptions options = parsePanelArguments(arguments);
    switch (options.action) {
    case PanelOptions::Action::Help:
    case PanelOptions::Action::Version:
        printLine(stdout, options.text);
        return 0;
    case PanelOptions::Action::ListPorts:
        for (const QString& line : serial::describeAvailablePorts())
            printLine(stdout, line);
        return 0;
    case PanelOptions::Action::UsageError:
        printLine(stderr, QStringLiteral("relay-panel: ") + options.text);
        return 2;
    case PanelOptions::Action::Run:
        break;
    }

    defaultHandler = qInstallMessageHandler(messageHandler);
    startingGui = true;
    QApplication app(argc, argv);
    startingGui = false;
    for (const QString& held : std::exchange(heldMessages, {}))
        qWarning().noquote() << held;

    QString device = options.device;
    // The simulated board lives exactly as long as the panel.
    std::unique_ptr<SimulatorLauncher> simulator;
    if (options.simulate) {
        simulator = std::make_unique<SimulatorLauncher>();
        if (!simulator->start({}))
            return reportStartupFailure(simulator->errorString());
        device = simulator->devicePath();
    }

    Form1 window(device);
    if (!window.Load())
        return reportStartupFailure(window.startupError());
    window.show();
    return app.exec();
}
