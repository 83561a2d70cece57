// SPDX-License-Identifier: MIT
#include "cli/program_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>

namespace cli {

// The setters are static, so this can run before an application object exists. helpText and
// versionText read both values back from QCoreApplication.
void nameProgram(const char* name)
{
    QCoreApplication::setApplicationName(QString::fromLatin1(name));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAY_VERSION));
}

QStringList argumentList(int argc, char* argv[])
{
    QStringList arguments;
    // argv[0] stays in as the first entry, so the list has the shape of
    // QCoreApplication::arguments().
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

QCommandLineOption helpOption()
{
    // A plain option, not the parser's built-in help: the parser will not act on it by itself, so
    // a program has to test whether it is set.
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("Show this help and exit."));
}

QCommandLineOption versionOption()
{
    // -v is left free: relayctl's -v is --verbose, as in most tools.
    return QCommandLineOption({QStringLiteral("V"), QStringLiteral("version")},
                              QStringLiteral("Show the version and exit."));
}

QCommandLineOption portOption()
{
    // The third argument, DEVICE, is what makes the option take a value; without it --port would
    // be a bare flag.
    return QCommandLineOption(
        {QStringLiteral("p"), QStringLiteral("port")},
        QStringLiteral("Open DEVICE (e.g. /dev/serial/by-id/usb-..., /dev/ttyUSB0 or COM3)."),
        QStringLiteral("DEVICE"));
}

QCommandLineOption listPortsOption()
{
    return QCommandLineOption(QStringLiteral("list-ports"),
                              QStringLiteral("List the serial ports the system knows and exit."));
}

void prepareParser(QCommandLineParser& parser)
{
    // The mode counts when the words are parsed, so a parser must be prepared before it parses.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(helpOption());
    parser.addOption(versionOption());
}

QString columns(const QList<std::pair<QString, QString>>& rows)
{
    // The widest first column sets the padding of all rows: with "on" and "status" the width is 6,
    // so "on" gets four blanks plus the two between the columns.
    qsizetype width = 0;
    for (const auto& row : rows)
        width = std::max(width, row.first.size());
    QStringList lines;
    for (const auto& row : rows)
        lines << QStringLiteral("  %1  %2").arg(row.first.leftJustified(width), row.second);
    return lines.join(QLatin1Char('\n'));
}

QString helpText(const QCommandLineParser& parser)
{
    QString text = parser.helpText();
    // Qt names the program by the path it was started by, or by a
    // placeholder before an application object exists.
    const QString usage = QStringLiteral("Usage: ");
    const QString started = QCoreApplication::instance() && !QCoreApplication::arguments().isEmpty()
                                ? QCoreApplication::arguments().constFirst()
                                : QStringLiteral("<executable_name>");
    // Only the name right after "Usage: " is replaced, by position; a text that starts differently
    // is returned as it is.
    if (text.startsWith(usage + started))
        text.replace(usage.size(), started.size(), QCoreApplication::applicationName());
    return text;
}

QString versionText()
{
    return QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(),
                                       QCoreApplication::applicationVersion());
}

} // namespace cli
