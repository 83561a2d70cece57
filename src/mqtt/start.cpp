// SPDX-License-Identifier: MIT
#include "mqtt/start.h"

#include "cli/messages.h"
#include "mqtt_common/broker_address.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mqtt {

int reportStartFailure(const StartFailure& failure)
{
    // StartFailure has just these two alternatives, so once the usage error is ruled out, the
    // std::get below cannot throw.
    if (const auto* error = std::get_if<cli::UsageError>(&failure))
        return cli::answer(cli::Ending(*error));
    cli::printMessage(std::get<QString>(failure));
    return 1;
}

QString boardIdName(const QString& device, const QString& byIdFolder)
{
    // Both sides are compared by canonical path, since the links in the folder and the device may
    // be written in different ways. The path is empty when the device does not exist, so an
    // unplugged adapter takes its id from deviceName.
    const QString target = QFileInfo(device).canonicalFilePath();
    const QDir byId(byIdFolder);
    // A device already given as a path under the folder carries the link's name itself, so the
    // search is skipped.
    if (!target.isEmpty() && !device.startsWith(byId.path())) {
        // Device nodes count as system files to QDir, so without QDir::System the links to serial
        // ports would not be listed. The first link that matches wins.
        for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files)) {
            if (link.canonicalFilePath() == target)
                return link.fileName();
        }
    }
    return deviceName(device);
}

// options.names changes only when the whole file was good; on a failure the options stay as they
// were. A file that cannot be opened is a plain message, while bad content is a usage error.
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

namespace {

// Applies the file's broker settings that the line left alone.
std::optional<cli::UsageError> applyBroker(const config::BoardsFile& file,
                                           const QStringList& fromLine, BrokerOptions& options)
{
    // Settings are applied in an order that matters: the broker address comes before ca-file, and
    // the check for a username comes last, on the merged result. An error can leave options half
    // changed, so the caller must drop them then.
    const config::BrokerSettings& broker = file.broker;
    const auto refused = [&](const config::PlacedText& setting, const QString& message) {
        return cli::UsageError{config::placed(file.path, setting.place, message)};
    };
    // An option named on the command line wins over the file, and the file's value for it is then
    // not even checked.
    const auto taken = [&](const char* option) {
        return !fromLine.contains(QLatin1String(option));
    };
    if (broker.url && taken("broker")) {
        const auto address = brokerAddress(broker.url->text);
        if (const auto* reason = std::get_if<QString>(&address))
            return refused(*broker.url, *reason);
        // This replaces host, port and tls together, so nothing of the earlier address is left to
        // mix with the file's.
        options.broker = std::get<BrokerAddress>(address);
    }
    if (broker.topicPrefix && taken("topic-prefix")) {
        if (const auto problem = prefixProblem(broker.topicPrefix->text))
            return refused(*broker.topicPrefix,
                           QStringLiteral("topic-prefix %1; give topic levels such as relays or "
                                          "site/relays")
                               .arg(*problem));
        options.topicPrefix = broker.topicPrefix->text;
    }
    if (broker.username && taken("username"))
        options.username = broker.username->text;
    if (broker.passwordFile && taken("password-file")) {
        options.passwordFile = broker.passwordFile->text;
        // A password already in the options belongs to another source; it must not stay beside the
        // file's password-file.
        options.password.clear();
    }
    if (broker.caFile && taken("ca-file")) {
        // options.broker is final by now, so the test holds whether the mqtts address came from
        // the line or from the file.
        if (!options.broker.tls)
            return refused(*broker.caFile,
                           QStringLiteral("ca-file applies only to an mqtts:// broker"));
        options.caFile = broker.caFile->text;
    }
    if (broker.wait && taken("wait"))
        options.wait = *broker.wait;
    // Either source may have given the password or the username, so only the merged options can be
    // judged. For example, a file with password-file alone fails when the line gives no username.
    // The fault has no single place, hence only the file's path.
    if ((!options.passwordFile.isEmpty() || !options.password.isEmpty()) &&
        options.username.isEmpty())
        return cli::UsageError{QStringLiteral("%1: a password needs a username: the broker takes "
                                              "a password only with a user name")
                                   .arg(file.path)};
    return std::nullopt;
}

} // namespace

std::variant<std::vector<Options>, cli::UsageError> boardOptions(const Options& fromLine,
                                                                 const config::BoardsFile& file)
{
    // The line's options are copied, so the check for what the line gave still reads fromLine
    // while shared changes.
    Options shared = fromLine;
    if (auto error = applyBroker(file, fromLine.lineBrokerOptions, shared))
        return *error;
    const config::BrokerSettings& broker = file.broker;
    if (broker.discoveryPrefix) {
        if (const auto problem = prefixProblem(broker.discoveryPrefix->text))
            return cli::UsageError{
                config::placed(file.path, broker.discoveryPrefix->place,
                               QStringLiteral("discovery-prefix %1").arg(*problem))};
        shared.discoveryPrefix = broker.discoveryPrefix->text;
    }
    if (broker.discovery)
        shared.discovery = *broker.discovery;
    std::vector<Options> boards;
    for (const config::BoardSettings& board : file.boards) {
        // Each board starts from a fresh copy of shared, so one board's names, rules or gap cannot
        // leak into the next.
        Options options = shared;
        options.device = board.port;
        options.boardId = board.id;
        options.names = board.names;
        options.rules = board.rules;
        // A board that sets no gap gets frame::kFrameGap, whatever gap shared holds.
        options.gap = board.gap.value_or(frame::kFrameGap);
        options.allowRaw = board.allowRaw;
        options.waitForPort = true;
        boards.push_back(std::move(options));
    }
    return boards;
}

std::variant<std::vector<Options>, StartFailure> boardsToServe(Options options)
{
    if (options.configFile.isEmpty()) {
        // An id already in the options is kept; the device is looked up only when there is none.
        if (options.boardId.isEmpty())
            options.boardId = boardIdFromName(boardIdName(options.device));
        if (auto failure = readNamesFile(options))
            return *failure;
        return std::vector<Options>{options};
    }
    // With a board file, readNamesFile is not called: each board's names come from its own entry.
    const auto file = config::readBoardsFile(options.configFile);
    if (const auto* error = std::get_if<cli::UsageError>(&file))
        return StartFailure(*error);
    auto boards = boardOptions(options, std::get<config::BoardsFile>(file));
    if (const auto* error = std::get_if<cli::UsageError>(&boards))
        return StartFailure(*error);
    return std::get<std::vector<Options>>(std::move(boards));
}

} // namespace mqtt
