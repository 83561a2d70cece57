// SPDX-License-Identifier: MIT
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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(mqtt::kProgramName));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAY_VERSION));

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString portVariable = serial::portVariableText();
    const auto parsed = mqtt::optionsFromArguments(
        QCoreApplication::arguments(), {portVariable, qEnvironmentVariable("RELAY_MQTT_PASSWORD")},
        serial::readRememberedPort());
    if (const auto* error = std::get_if<mqtt::UsageError>(&parsed))
        return cli::reportUsageError(error->message);
    mqtt::Options options = std::get<mqtt::Options>(parsed);
    if (!options.portNotice.isEmpty())
        err << mqtt::kProgramName << ": " << options.portNotice << Qt::endl;
    if (options.action != mqtt::Action::Run) {
        out << options.text;
        return 0;
    }
    if (options.boardId.isEmpty())
        options.boardId = mqtt::boardIdFromName(boardIdName(options.device));

    if (!options.namesFile.isEmpty()) {
        QString reason;
        const auto text = readText(options.namesFile, reason);
        if (!text) {
            err << mqtt::kProgramName << ": cannot read the names file " << options.namesFile
                << ": " << reason << Qt::endl;
            return 1;
        }
        const auto names = mqtt::channelNames(options, *text);
        if (const auto* problem = std::get_if<QString>(&names))
            return cli::reportUsageError(QStringLiteral("bad --names file %1").arg(*problem));
        options.names = std::get<mqtt::ChannelNames>(names);
    }

    QString password = options.password;
    if (!options.passwordFile.isEmpty()) {
        QString reason;
        const auto read = readPassword(options.passwordFile, reason);
        if (!read) {
            err << mqtt::kProgramName << ": cannot read the password file " << options.passwordFile
                << ": " << reason << Qt::endl;
            return 1;
        }
        password = *read;
        // A password others can read is no secret; said, and the bridge goes on.
        if (const auto warning = os::secretFileWarning(options.passwordFile))
            err << mqtt::kProgramName << ": " << *warning << Qt::endl;
    }

    mqtt::Bridge bridge(options, password, err);
    if (const auto status = bridge.start())
        return *status;
    os::StopSignals stopSignals;
    QObject::connect(&stopSignals, &os::StopSignals::stopRequested, &bridge, &mqtt::Bridge::stop);
    QObject::connect(&bridge, &mqtt::Bridge::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    return app.exec();
}
