// SPDX-License-Identifier: MIT
#include "cli/messages.h"
#include "cli/program_options.h"
#include "mqtt/bridge.h"
#include "mqtt/options.h"
#include "os/secret_file.h"
#include "os/stop_signals.h"
#include "serial/port_memory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

// The name a board id is made from: the device's /dev/serial/by-id link when
// there is one, which stays the same whichever USB socket the adapter is in.
QString boardIdName(const QString& device)
{
    const QString target = QFileInfo(device).canonicalFilePath();
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    if (!target.isEmpty() && !device.startsWith(byId.path())) {
        for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files)) {
            if (link.canonicalFilePath() == target)
                return link.fileName();
        }
    }
    return mqtt::deviceName(device);
}

// The whole of a small text file, or the reason it cannot be read.
std::optional<QString> readText(const QString& path, QString& reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return std::nullopt;
    }
    return QString::fromUtf8(file.read(1 << 20));
}

// The first line of the password file, or the reason it cannot be read.
std::optional<QString> readPassword(const QString& path, QString& reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return std::nullopt;
    }
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// The password the bridge logs in with: the file's first line when a file is
// named, else RELAY_MQTT_PASSWORD; nothing when the file cannot be read.
std::optional<QString> brokerPassword(const mqtt::Options& options)
{
    if (options.passwordFile.isEmpty())
        return options.password;
    QString reason;
    const auto read = readPassword(options.passwordFile, reason);
    if (!read) {
        cli::printMessage(QStringLiteral("cannot read the password file %1: %2")
                              .arg(options.passwordFile, reason));
        return std::nullopt;
    }
    // A password others can read is no secret; said, and the bridge goes on.
    if (const auto warning = os::secretFileWarning(options.passwordFile))
        cli::printMessage(*warning);
    return read;
}

// The channels' names from the --names file, with the command line's on top;
// the status to end with when the file cannot be used.
std::optional<int> readChannelNames(mqtt::Options& options)
{
    if (options.namesFile.isEmpty())
        return std::nullopt;
    QString reason;
    const auto text = readText(options.namesFile, reason);
    if (!text) {
        cli::printMessage(
            QStringLiteral("cannot read the names file %1: %2").arg(options.namesFile, reason));
        return 1;
    }
    const auto names = mqtt::channelNames(options, *text);
    if (const auto* problem = std::get_if<QString>(&names))
        return cli::reportUsageError(QStringLiteral("bad --names file %1").arg(*problem));
    options.names = std::get<mqtt::ChannelNames>(names);
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    cli::nameProgram(mqtt::kProgramName);

    const auto parsed = mqtt::optionsFromArguments(
        QCoreApplication::arguments(),
        {serial::portVariableText(), qEnvironmentVariable("RELAY_MQTT_PASSWORD")},
        serial::readRememberedPort());
    if (const auto status = cli::answer(parsed))
        return *status;
    mqtt::Options options = std::get<mqtt::Options>(parsed);
    if (!options.portNotice.isEmpty())
        cli::printMessage(options.portNotice);
    if (options.action == mqtt::Action::ListPorts) {
        QTextStream(stdout) << options.text;
        return 0;
    }
    if (options.boardId.isEmpty())
        options.boardId = mqtt::boardIdFromName(boardIdName(options.device));
    if (const auto status = readChannelNames(options))
        return *status;
    const auto password = brokerPassword(options);
    if (!password)
        return 1;

    QTextStream err(stderr);
    mqtt::Bridge bridge(options, *password, err);
    if (const auto status = bridge.start())
        return *status;
    os::StopSignals stopSignals;
    QObject::connect(&stopSignals, &os::StopSignals::stopRequested, &bridge, &mqtt::Bridge::stop);
    QObject::connect(&bridge, &mqtt::Bridge::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    return QCoreApplication::exec();
}
