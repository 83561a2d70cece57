// SPDX-License-Identifier: MIT
#include "mqtt/start.h"

#include "cli/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mqtt {

int reportStartFailure(const StartFailure& failure)
{
    if (const auto* error = std::get_if<cli::UsageError>(&failure))
        return cli::answer(cli::Ending(*error));
    cli::printMessage(std::get<QString>(failure));
    return 1;
}

QString boardIdName(const QString& device, const QString& byIdFolder)
{
    const QString target = QFileInfo(device).canonicalFilePath();
    const QDir byId(byIdFolder);
    if (!target.isEmpty() && !device.startsWith(byId.path())) {
        for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files)) {
            if (link.canonicalFilePath() == target)
                return link.fileName();
        }
    }
    return deviceName(device);
}

std::optional<StartFailure> readNamesFile(Options& options)
{
    if (options.namesFile.isEmpty())
        return std::nullopt;
    QFile file(options.namesFile);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the names file %1: %2")
            .arg(options.namesFile, file.errorString());
    // Sixteen names fit many times over; a huge file named by mistake is not read whole.
    const auto names = channelNames(options, QString::fromUtf8(file.read(1 << 20)));
    if (const auto* problem = std::get_if<QString>(&names))
        return cli::UsageError{QStringLiteral("bad --names file %1").arg(*problem)};
    options.names = std::get<ChannelNames>(names);
    return std::nullopt;
}

} // namespace mqtt
