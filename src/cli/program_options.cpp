// SPDX-License-Identifier: MIT
#include "cli/program_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace cli {

QCommandLineOption helpOption()
{
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("Show this help and exit."));
}

QCommandLineOption versionOption()
{
    return QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                              QStringLiteral("Show the version and exit."));
}

QCommandLineOption portOption()
{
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
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(helpOption());
    parser.addOption(versionOption());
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
    if (text.startsWith(usage + started))
        text.replace(usage.size(), started.size(), QCoreApplication::applicationName());
    return text;
}

QString versionText()
{
    return QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(),
                                       QCoreApplication::applicationVersion());
}

QString usageErrorText(const QString& message)
{
    QString said = message.trimmed();
    if (said.endsWith(QLatin1Char('.')))
        said.chop(1);
    const QString program = QCoreApplication::applicationName();
    return QStringLiteral("%1: %2. Try '%1 --help'.").arg(program, said);
}

void printLine(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fputs(bytes.constData(), stream);
    if (!bytes.endsWith('\n'))
        std::fputc('\n', stream);
    std::fflush(stream);
}

int reportUsageError(const QString& message)
{
    printLine(stderr, usageErrorText(message));
    return kUsageErrorStatus;
}

} // namespace cli
