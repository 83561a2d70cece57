#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// The toolkit's own options (-platform offscreen, -style fusion, ...) are
// taken by the application object later; they are no usage error here.
QStringList withoutToolkitOptions(const QStringList& arguments)
{
    static const QStringList withValue = {"-platform",
                                          "-platformpluginpath",
                                          "-platformtheme",
                                          "-plugin",
                                          "-display",
                                          "-style",
                                          "-stylesheet",
                                          "-geometry",
                                          "-qwindowgeometry",
                                          "-qwindowtitle",
                                          "-qwindowicon",
                                          "-session",
                                          "-title"};
    static const QStringList alone = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (i > 0 && withValue.contains(arguments[i]) && i + 1 < arguments.size()) {
            ++i;
            continue;
        }
        if (i > 0 && alone.contains(arguments[i]))
            continue;
        kept << arguments[i];
    }
    return kept;
}

} // namespace

PanelOptions parsePanelArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Switches the relays of a 16-channel relay board on a serial line "
                       "(2400 baud, odd parity, 8 data bits, 1 stop bit).\n"
                       "Without options the panel opens serial port 1."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Show the version and exit."));
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    const QCommandLineOption portOption(
        {QStringLiteral("p"), QStringLiteral("port")},
        QStringLiteral("Open DEVICE instead of serial port 1 (e.g. /dev/ttyUSB0 or COM3)."),
        QStringLiteral("DEVICE"));
    const QCommandLineOption listOption(QStringLiteral("list-ports"),
                                        QStringLiteral("List the serial ports the system knows."));
    const QCommandLineOption simulateOption(
        QStringLiteral("simulate"),
        QStringLiteral("Start a simulated relay board and open the panel on it."));
    parser.addOption(portOption);
    parser.addOption(listOption);
    parser.addOption(simulateOption);

    PanelOptions options;
    const auto usageError = [&](const QString& message) {
        options.action = PanelOptions::Action::UsageError;
        options.text =
            message + QStringLiteral("\nTry '%1 --help'.").arg(QCoreApplication::applicationName());
        return options;
    };

    if (!parser.parse(withoutToolkitOptions(arguments)))
        return usageError(parser.errorText());
    if (parser.isSet(helpOption)) {
        options.action = PanelOptions::Action::Help;
        // Parsed before any application object exists, so name the program ourselves.
        options.text = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                 QCoreApplication::applicationName());
        return options;
    }
    if (parser.isSet(versionOption)) {
        options.action = PanelOptions::Action::Version;
        options.text = QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(),
                                                   QCoreApplication::applicationVersion());
        return options;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("Unexpected argument '%1'.")
                              .arg(parser.positionalArguments().constFirst()));
    if (parser.isSet(listOption)) {
        options.action = PanelOptions::Action::ListPorts;
        return options;
    }
    options.device = parser.value(portOption);
    options.simulate = parser.isSet(simulateOption);
    if (parser.isSet(portOption) && options.device.trimmed().isEmpty())
        return usageError(QStringLiteral("--port needs a device name."));
    if (options.simulate && !options.device.isEmpty())
        return usageError(QStringLiteral("--simulate and --port cannot be used together."));
    return options;
}
