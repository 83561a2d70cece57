// SPDX-License-Identifier: MIT
#pragma once

#include "cli/parsed.h"

#include <QCommandLineParser>
#include <QStringList>
#include <optional>

namespace cli {

// A program's command-line parser with the steps every program takes alike:
// -h/--help and -V/--version, Qt's parser refusals in the programs' voice,
// and a stray word refused in one wording. The program adds its own options
// and reads them once read() has found nothing to end with.
class CommandLine
{
  public:
    explicit CommandLine(const QString& description);

    void addOption(const QCommandLineOption& option);
    void addOptions(const QList<QCommandLineOption>& options);
    void addPositionalArgument(const QString& name, const QString& description,
                               const QString& syntax);

    // Reads a full command line (program name first). A line the parser
    // refuses is a usage error; otherwise help or version, when asked for,
    // end it; nothing means the options can be read.
    std::optional<Ending> read(const QStringList& arguments);
    // The same, but words the parser does not know are passed over, as they
    // may be the toolkit's own (-platform offscreen) before it has taken them.
    // Returns whether the parser knew every word.
    bool readLeniently(const QStringList& arguments);
    // Help or version when asked for in what was read.
    std::optional<Information> information() const;

    // A usage error naming the first positional word, for a program that takes none.
    std::optional<UsageError> refuseWords() const;

    bool isSet(const QString& name) const { return parser_.isSet(name); }
    bool isSet(const QCommandLineOption& option) const { return parser_.isSet(option); }
    QString value(const QString& name) const { return parser_.value(name); }
    QString value(const QCommandLineOption& option) const { return parser_.value(option); }
    QStringList values(const QString& name) const { return parser_.values(name); }
    QStringList positionalArguments() const { return parser_.positionalArguments(); }
    QString helpText() const;

  private:
    QCommandLineParser parser_;
};

// The one wording of an empty --port, for every program that opens a port:
// "--port needs a device, for example --port /dev/ttyUSB0".
QString portNeedsDevice();

} // namespace cli
