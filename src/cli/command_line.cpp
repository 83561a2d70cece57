// SPDX-License-Identifier: MIT
#include "cli/command_line.h"

#include "cli/messages.h"
#include "cli/program_options.h"

namespace cli {

// Wraps QCommandLineParser and reads with parse() rather than process(), which would print and
// exit by itself; help, version and refusals come back as values instead. The program adds its
// options first, then calls read() or readLeniently(), and the queries after that answer for the
// line parsed last.
CommandLine::CommandLine(const QString& description)
{
    parser_.setApplicationDescription(description);
    prepareParser(parser_);
}

void CommandLine::addOption(const QCommandLineOption& option)
{
    parser_.addOption(option);
}

void CommandLine::addOptions(const QList<QCommandLineOption>& options)
{
    parser_.addOptions(options);
}

void CommandLine::addPositionalArgument(const QString& name, const QString& description,
                                        const QString& syntax)
{
    parser_.addPositionalArgument(name, description, syntax);
}

std::optional<Ending> CommandLine::read(const QStringList& arguments)
{
    // The refusal comes first: for a line with both --help and an unknown option, read() gives the
    // usage error, not the help.
    if (!parser_.parse(arguments))
        return UsageError{parserError(parser_.errorText())};
    if (auto shown = information())
        return *shown;
    return std::nullopt;
}

bool CommandLine::readLeniently(const QStringList& arguments)
{
    // After false, the options Qt did recognise still count as set, so information() and isSet()
    // can be asked.
    return parser_.parse(arguments);
}

std::optional<Information> CommandLine::information() const
{
    if (parser_.isSet(QStringLiteral("help")))
        return Information{cli::helpText(parser_)};
    if (parser_.isSet(QStringLiteral("version")))
        return Information{versionText()};
    return std::nullopt;
}

std::optional<UsageError> CommandLine::refuseWords() const
{
    if (parser_.positionalArguments().isEmpty())
        return std::nullopt;
    return UsageError{unexpectedArgument(parser_.positionalArguments().constFirst())};
}

QString CommandLine::helpText() const
{
    return cli::helpText(parser_);
}

QString portNeedsDevice()
{
    return needsValue(QStringLiteral("--port"), QStringLiteral("a device"),
                      QStringLiteral("--port /dev/ttyUSB0"));
}

} // namespace cli
