// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include "cli/command_line.h"
#include "cli/messages.h"
#include "cli/port_option.h"
#include "cli/program_options.h"
#include "frame/channel_texts.h"
#include "serial/port_rule.h"

namespace app {

namespace {

// Turns the panel's command line into PanelOptions, a text to print or a usage error.
// answerBeforeToolkit reads the raw line leniently and settles what needs no window;
// parsePanelArguments reads strictly, and the lenient pass hands over to it once the parser knows
// every word. Each call builds its own PanelCommandLine, so no parse state passes from one reading
// to the next.
const QString kSimulateOption = QStringLiteral("simulate");
const QString kListPortsOption = QStringLiteral("list-ports");

class PanelCommandLine : public cli::CommandLine
{
  public:
    PanelCommandLine()
        : cli::CommandLine(
              QStringLiteral(
                  "Switches the relays of a %3 relay board on a serial line (%1).\n\n"
                  "%2\n\n"
                  "Qt's own options, such as -platform offscreen or -style fusion, are taken "
                  "as Qt takes them.")
                  .arg(QLatin1String(cli::kBoardLineText), serial::portRuleHelp(),
                       frame::boardKind()))
    {
        addOptions({cli::portOption(),
                    cli::listPortsOption(),
                    {kSimulateOption,
                     QStringLiteral("Start a simulated relay board and open the panel on it.")}});
    }
};

} // namespace

cli::Parsed<PanelOptions> parsePanelArguments(const QStringList& arguments)
{
    PanelCommandLine line;
    if (const auto ending = line.read(arguments))
        return cli::ended<PanelOptions>(*ending);
    if (const auto error = line.refuseWords())
        return *error;

    PanelOptions options;
    const auto device = cli::readPortOption(line);
    if (const auto* error = std::get_if<cli::UsageError>(&device))
        return *error;
    options.device = std::get<QString>(device);
    // Tested ahead of the clash below, so --list-ports together with --simulate and --port lists
    // the ports instead of refusing the line.
    if (line.isSet(kListPortsOption)) {
        options.action = PanelOptions::Action::ListPorts;
        return options;
    }
    options.simulate = line.isSet(kSimulateOption);
    if (options.simulate && !options.device.isEmpty())
        return cli::UsageError{
            cli::notTogether(QStringLiteral("--simulate"), QStringLiteral("--port"))};
    return options;
}

std::optional<cli::Parsed<PanelOptions>> answerBeforeToolkit(const QStringList& arguments)
{
    PanelCommandLine line;
    if (line.readLeniently(arguments)) {
        auto parsed = parsePanelArguments(arguments);
        const auto* options = std::get_if<PanelOptions>(&parsed);
        // A plain run is not answered here: std::nullopt lets the start go on, and the line is
        // read again once the toolkit has taken its options.
        if (options && options->action == PanelOptions::Action::Run)
            return std::nullopt;
        return parsed;
    }
    // The parser refused something, perhaps a toolkit option, so its complaint is not reported.
    // Help or version wins over the port list, and a line with none of them is left to the later
    // strict reading.
    if (const auto information = line.information())
        return *information;
    if (line.isSet(kListPortsOption)) {
        const auto device = cli::readPortOption(line);
        if (const auto* error = std::get_if<cli::UsageError>(&device))
            return *error;
        PanelOptions options;
        options.action = PanelOptions::Action::ListPorts;
        options.device = std::get<QString>(device);
        return options;
    }
    return std::nullopt;
}

} // namespace app
