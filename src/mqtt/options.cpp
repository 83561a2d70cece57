// SPDX-License-Identifier: MIT
#include "mqtt/options.h"

#include "cli/command_line.h"
#include "cli/messages.h"
#include "cli/program_options.h"
#include "cli/seconds.h"
#include "serial/port_memory.h"
#include "serial/port_names.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QUrl>

namespace mqtt {
namespace {

const QString kPortOption = QStringLiteral("port");
const QString kBrokerOption = QStringLiteral("broker");
const QString kBoardIdOption = QStringLiteral("board-id");
const QString kTopicPrefixOption = QStringLiteral("topic-prefix");
const QString kDiscoveryPrefixOption = QStringLiteral("discovery-prefix");
const QString kNoDiscoveryOption = QStringLiteral("no-discovery");
const QString kUsernameOption = QStringLiteral("username");
const QString kPasswordFileOption = QStringLiteral("password-file");
const QString kPasswordOption = QStringLiteral("password");
const QString kCaFileOption = QStringLiteral("ca-file");
const QString kGapOption = QStringLiteral("gap");
const QString kRestoreOption = QStringLiteral("restore");
const QString kAllowRawOption = QStringLiteral("allow-raw");
const QString kWaitOption = QStringLiteral("wait");
const QString kNameOption = QStringLiteral("name");
const QString kNamesOption = QStringLiteral("names");
const QString kHelpOption = QStringLiteral("help");
const QString kVersionOption = QStringLiteral("version");

const char kDescription[] =
    "Bridges a 16-channel relay board on a serial line to an MQTT broker.\n\n"
    "Topics (prefix relays, board b1):\n"
    "%1\n\n"
    "The port is --port, else RELAY_PORT, else the port last chosen in the panel,\n"
    "else port 1 (--list-ports marks it). The password\n"
    "comes from --password-file or RELAY_MQTT_PASSWORD, never the command line.\n"
    "Exit status: 0 stopped, 1 port or broker failed at start, 2 usage error.";

// The topics as help lists them, each with what it carries.
QString topicList()
{
    return cli::columns({
        {QStringLiteral("relays/b1/N/set"), QStringLiteral("ON or OFF switches channel N (1-16)")},
        {QStringLiteral("relays/b1/all/set"),
         QStringLiteral("ON or OFF switches channels 1 to 16")},
        {QStringLiteral("relays/b1/N/state"),
         QStringLiteral("ON or OFF once the frame is on the line (retained)")},
        {QStringLiteral("relays/b1/availability"), QStringLiteral("online or offline (retained)")},
        {QStringLiteral("relays/b1/received"),
         QStringLiteral("what the board sends, five bytes a message")},
        {QStringLiteral("relays/b1/raw/set"),
         QStringLiteral("five hexadecimal bytes (only with --allow-raw)")},
        {QStringLiteral("relays/b1/bridge"),
         QStringLiteral("which bridge serves the board (retained)")},
    });
}

void addOptions(QCommandLineParser& parser)
{
    cli::prepareParser(parser);
    parser.setApplicationDescription(QString::fromLatin1(kDescription).arg(topicList()));
    parser.addOptions({
        cli::portOption(),
        cli::listPortsOption(),
        {kBrokerOption,
         QStringLiteral("mqtt://host[:port] or mqtts://host[:port] "
                        "(default mqtt://localhost:1883)."),
         QStringLiteral("url")},
        {kBoardIdOption,
         QStringLiteral("The board's name in topics: letters, digits, _ and - "
                        "(default from the device's name)."),
         QStringLiteral("id")},
        {kTopicPrefixOption, QStringLiteral("First level of every topic (default relays)."),
         QStringLiteral("prefix")},
        {kDiscoveryPrefixOption,
         QStringLiteral("Home Assistant's discovery prefix (default homeassistant)."),
         QStringLiteral("prefix")},
        {kNoDiscoveryOption, QStringLiteral("Publish no Home Assistant discovery messages.")},
        {kUsernameOption, QStringLiteral("User name at the broker."), QStringLiteral("user")},
        {kPasswordFileOption, QStringLiteral("File whose first line is the broker password."),
         QStringLiteral("file")},
        {kCaFileOption, QStringLiteral("Certificate authorities to trust for mqtts."),
         QStringLiteral("file")},
        {kGapOption, QStringLiteral("Seconds between frames, 0 to 60 (default 0.2)."),
         QStringLiteral("seconds")},
        {kRestoreOption, QStringLiteral("At start, switch the channels to their retained states.")},
        {kAllowRawOption, QStringLiteral("Accept raw frames on relays/<board>/raw/set.")},
        {kWaitOption,
         QStringLiteral("Keep trying a port or broker that cannot be reached at start.")},
        {kNameOption,
         QStringLiteral("Name channel N, for example 5=Pump (repeatable; published on "
                        "relays/<board>/config and to Home Assistant)."),
         QStringLiteral("N=TEXT")},
        {kNamesOption, QStringLiteral("File of N=TEXT lines naming the channels."),
         QStringLiteral("file")},
    });
    // Known, so that it is refused with the reason rather than as unknown.
    QCommandLineOption password(kPasswordOption, QString(), QStringLiteral("password"));
    password.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(password);
}

UsageError refusal(const QString& message)
{
    return UsageError{message};
}

// The option's value as it goes into a one-line message: a value of
// thousands of characters would bury the reason.
QString shownValue(const QString& value)
{
    constexpr qsizetype kShown = 40;
    return value.size() <= kShown ? value : value.left(kShown) + QStringLiteral("...");
}

std::optional<UsageError> readNames(const QCommandLineParser& parser, Options& options)
{
    if (parser.isSet(kBoardIdOption)) {
        const QString id = parser.value(kBoardIdOption);
        if (id.size() > kMaxBoardIdLength)
            return refusal(QStringLiteral("bad --board-id '%1': it is %2 characters long, at "
                                          "most %3 are taken")
                               .arg(shownValue(id))
                               .arg(id.size())
                               .arg(kMaxBoardIdLength));
        if (!isValidBoardId(id))
            return refusal(QStringLiteral("bad --board-id '%1': use only letters, digits, _ "
                                          "and - (no +, # or /)")
                               .arg(shownValue(id)));
        options.boardId = id;
    }
    const struct
    {
        const QString& option;
        QString& value;
    } prefixes[] = {{kTopicPrefixOption, options.topicPrefix},
                    {kDiscoveryPrefixOption, options.discoveryPrefix}};
    for (const auto& prefix : prefixes) {
        if (!parser.isSet(prefix.option))
            continue;
        const QString value = parser.value(prefix.option);
        if (const auto problem = prefixProblem(value))
            return refusal(QStringLiteral("bad --%1 '%2': %3; give topic levels such as "
                                          "relays or site/relays")
                               .arg(prefix.option, shownValue(value), *problem));
        prefix.value = value;
    }
    if (parser.isSet(kNoDiscoveryOption) && parser.isSet(kDiscoveryPrefixOption))
        return refusal(cli::notTogether(QStringLiteral("--discovery-prefix"),
                                        QStringLiteral("--no-discovery")));
    options.discovery = !parser.isSet(kNoDiscoveryOption);
    for (const QString& entry : parser.values(kNameOption)) {
        const auto named = channelNameEntry(entry);
        if (const auto* reason = std::get_if<QString>(&named))
            return refusal(QStringLiteral("bad --name %1").arg(*reason));
        options.names.insert_or_assign(std::get<std::pair<int, QString>>(named).first,
                                       std::get<std::pair<int, QString>>(named).second);
    }
    if (parser.isSet(kNamesOption)) {
        options.namesFile = parser.value(kNamesOption);
        if (options.namesFile.isEmpty())
            return refusal(cli::needsValue(QStringLiteral("--names"), QStringLiteral("a file"),
                                           QStringLiteral("--names /etc/relay-mqtt/names")));
    }
    return std::nullopt;
}

std::optional<UsageError> readBroker(const QCommandLineParser& parser, Options& options,
                                     const Environment& environment)
{
    if (parser.isSet(kBrokerOption)) {
        auto address = brokerAddress(parser.value(kBrokerOption));
        if (const auto* reason = std::get_if<QString>(&address))
            return refusal(*reason);
        options.broker = std::get<BrokerAddress>(address);
    }
    if (parser.isSet(kUsernameOption)) {
        options.username = parser.value(kUsernameOption);
        if (options.username.isEmpty())
            return refusal(cli::needsValue(QStringLiteral("--username"), QStringLiteral("a name"),
                                           QStringLiteral("--username relays")));
    }
    if (parser.isSet(kPasswordFileOption)) {
        options.passwordFile = parser.value(kPasswordFileOption);
        if (options.passwordFile.isEmpty())
            return refusal(cli::needsValue(QStringLiteral("--password-file"),
                                           QStringLiteral("a file"),
                                           QStringLiteral("--password-file /etc/relay-mqtt/pw")));
    } else {
        options.password = environment.password;
    }
    if ((!options.passwordFile.isEmpty() || !options.password.isEmpty()) &&
        options.username.isEmpty())
        return refusal(QStringLiteral("a password needs --username: the broker takes a "
                                      "password only with a user name"));
    if (parser.isSet(kCaFileOption)) {
        options.caFile = parser.value(kCaFileOption);
        if (!options.broker.tls)
            return refusal(QStringLiteral("--ca-file applies only to an mqtts:// broker"));
        if (options.caFile.isEmpty())
            return refusal(cli::needsValue(QStringLiteral("--ca-file"), QStringLiteral("a file"),
                                           QStringLiteral("--ca-file /etc/ssl/certs/ca.pem")));
    }
    return std::nullopt;
}

} // namespace

std::variant<ChannelNames, QString> channelNames(const Options& options,
                                                 const QString& namesFileText)
{
    auto fromFile = channelNamesFromText(namesFileText);
    if (const auto* reason = std::get_if<QString>(&fromFile))
        return QStringLiteral("%1, %2").arg(options.namesFile, *reason);
    ChannelNames names = std::get<ChannelNames>(fromFile);
    for (const auto& [channel, name] : options.names)
        names.insert_or_assign(channel, name);
    return names;
}

QString boardIdFromName(const QString& name)
{
    QString id;
    for (const QChar c : name)
        id += isValidBoardId(QString(c)) ? c : QLatin1Char('_');
    // An adapter's by-id name can be long; its start names the maker and model.
    id.truncate(kMaxBoardIdLength);
    return id.isEmpty() ? QStringLiteral("board") : id;
}

QString deviceName(const QString& devicePath)
{
    // A by-id link names the adapter itself, which stays the same whichever
    // socket it is plugged into.
    if (devicePath.startsWith(QStringLiteral("/dev/serial/by-id/")))
        return QFileInfo(devicePath).fileName();
    const QString devices = QStringLiteral("/dev/");
    if (devicePath.startsWith(devices) && devicePath.size() > devices.size())
        return devicePath.mid(devices.size()).replace(QLatin1Char('/'), QLatin1Char('-'));
    return QFileInfo(devicePath).fileName();
}

cli::Parsed<Options> optionsFromArguments(const QStringList& arguments,
                                          const Environment& environment,
                                          const serial::RememberedPort& remembered)
{
    QCommandLineParser parser;
    addOptions(parser);
    if (!parser.parse(arguments))
        return refusal(cli::parserError(parser.errorText()));

    Options options;
    if (parser.isSet(kHelpOption))
        return cli::Information{cli::helpText(parser)};
    if (parser.isSet(kVersionOption))
        return cli::Information{cli::versionText()};
    if (parser.isSet(kPasswordOption))
        return refusal(QStringLiteral("--password is not taken: others can read the command "
                                      "line; use --password-file or RELAY_MQTT_PASSWORD"));
    if (!parser.positionalArguments().isEmpty())
        return refusal(cli::unexpectedArgument(parser.positionalArguments().constFirst()));

    if (parser.isSet(kPortOption) && parser.value(kPortOption).isEmpty())
        return refusal(cli::portNeedsDevice());
    const serial::StartPort port = serial::startPort(
        parser.value(kPortOption),
        environment.port.isNull() ? std::nullopt : std::optional(environment.port), remembered);
    if (!port.usageError.isEmpty())
        return refusal(port.usageError);
    options.device = port.device;
    options.portNotice = port.notice;
    if (parser.isSet(cli::listPortsOption().names().constFirst())) {
        options.action = Action::ListPorts;
        options.text = serial::describePortsMarking(port.device).join(u'\n');
        if (!options.text.isEmpty())
            options.text += u'\n';
        return options;
    }
    if (auto error = readNames(parser, options))
        return *error;
    if (auto error = readBroker(parser, options, environment))
        return *error;
    if (parser.isSet(kGapOption)) {
        const auto gap = cli::secondsValue(parser.value(kGapOption));
        if (!gap || *gap > frame::kMaxFrameGap)
            return refusal(cli::badValue(
                QStringLiteral("--gap"), parser.value(kGapOption),
                cli::secondsWanted(std::chrono::milliseconds(0), frame::kMaxFrameGap)));
        options.gap = *gap;
    }
    options.restore = parser.isSet(kRestoreOption);
    options.allowRaw = parser.isSet(kAllowRawOption);
    options.wait = parser.isSet(kWaitOption);
    return options;
}

} // namespace mqtt
