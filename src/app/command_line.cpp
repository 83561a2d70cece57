// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include "cli/program_options.h"

#include <QCommandLineParser>
#include <optional>

namespace {

struct PanelParser
{
    QCommandLineParser parser;
    const QCommandLineOption port = cli::portOption();
    const QCommandLineOption listPorts = cli::listPortsOption();
    const QCommandLineOption simulate{
        QStringLiteral("simulate"),
        QStringLiteral("Start a simulated relay board and open the panel on it.")};

    PanelParser()
    {
        parser.setApplicationDescription(
            QStringLiteral("Switches the relays of a 16-channel relay board on a serial line "
                           "(%1).\n"
                           "Without --port the panel opens the device in RELAY_PORT, else the port "
                           "chosen in the window last time (right-click or Ctrl+P), else serial "
                           "port 1. Qt's own options, "
                           "such as -platform offscreen or -style fusion, are taken as Qt "
                           "takes them.")
                .arg(QLatin1String(cli::kBoardLineText)));
        cli::prepareParser(parser);
        for (const QCommandLineOption& option : {port, listPorts, simulate})
            parser.addOption(option);
    }

    // Help, version or the port list when asked for, else nothing.
    std::optional<PanelOptions> information() const
    {
        PanelOptions options;
        if (parser.isSet(QStringLiteral("help"))) {
            options.action = PanelOptions::Action::Help;
            options.text = cli::helpText(parser);
        } else if (parser.isSet(QStringLiteral("version"))) {
            options.action = PanelOptions::Action::Version;
            options.text = cli::versionText();
        } else if (parser.isSet(listPorts)) {
            options.action = PanelOptions::Action::ListPorts;
            options.device = parser.value(port);
        } else {
            return std::nullopt;
        }
        return options;
    }
};

PanelOptions usageError(const QString& message)
{
    PanelOptions options;
    options.action = PanelOptions::Action::UsageError;
    options.text = cli::usageErrorText(message);
    return options;
}

} // namespace

PanelOptions parsePanelArguments(const QStringList& arguments)
{
    PanelParser panel;
    if (!panel.parser.parse(arguments))
        return usageError(panel.parser.errorText());
    if (auto information = panel.information())
        return *information;
    if (!panel.parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("Unexpected argument '%1'.")
                              .arg(panel.parser.positionalArguments().constFirst()));

    PanelOptions options;
    options.device = panel.parser.value(panel.port);
    options.simulate = panel.parser.isSet(panel.simulate);
    if (panel.parser.isSet(panel.port) && options.device.trimmed().isEmpty())
        return usageError(QStringLiteral("--port needs a device name."));
    if (options.simulate && !options.device.isEmpty())
        return usageError(QStringLiteral("--simulate and --port cannot be used together."));
    return options;
}

PanelOptions panelInformationRequest(const QStringList& arguments)
{
    PanelParser panel;
    // The toolkit's options are unknown here; they are no error yet.
    panel.parser.parse(arguments);
    return panel.information().value_or(PanelOptions{});
}
