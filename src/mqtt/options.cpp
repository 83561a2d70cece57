// SPDX-License-Identifier: MIT
#include "mqtt/options.h"

#include "cli/command_line.h"
#include "cli/messages.h"
#include "cli/port_option.h"
#include "cli/program_options.h"
#include "cli/seconds.h"
#include "frame/channel_texts.h"
#include "frame/gap_option.h"
#include "serial/port_memory.h"
#include "serial/port_names.h"
#include "serial/port_rule.h"

#include <QFileInfo>

namespace mqtt {
namespace {

// Turns the arguments, the environment and the remembered port into one Options value or a usage
// error. Parsing forks early: with --config only the broker and discovery parts are read from the
// line, otherwise the port is settled first, then names, broker options, gap and rules. The first
// check that fails ends the parse, so one error is reported at a time. Separate helpers merge
// channel names and derive a default board id from a device path; they keep no state between
// calls.
const QString kListPortsOption = QStringLiteral("list-ports");
const QString kBoardIdOption = QStringLiteral("board-id");
const QString kDiscoveryPrefixOption = QStringLiteral("discovery-prefix");
const QString kNoDiscoveryOption = QStringLiteral("no-discovery");
const QString kRestoreOption = QStringLiteral("restore");
const QString kAllowRawOption = QStringLiteral("allow-raw");
const QString kNameOption = QStringLiteral("name");
const QString kNamesOption = QStringLiteral("names");
const QString kConfigOption = QStringLiteral("config");

// The markers go by argument position, not by their order in the text: %1 is the topic list, %2
// the port rule and %3 the board kind. A new marker needs a matching argument in the
// MqttCommandLine constructor.
const char kDescription[] =
    "Bridges a %3 relay board on a serial line to an MQTT broker.\n\n"
    "Topics (prefix relays, board b1):\n"
    "%1\n\n"
    "%2\n"
    "The password comes from --password-file or RELAY_MQTT_PASSWORD, never the\n"
    "command line.\n"
    "Exit status: 0 stopped, 1 port or broker failed at start, 2 usage error.";

// The topics as help lists them, each with what it carries.
QString topicList()
{
    return cli::columns({
        {QStringLiteral("relays/b1/N/set"),
         QStringLiteral("ON, OFF or TOGGLE switches channel N (%1)")
             .arg(frame::channelRange(u"-"))},
        {QStringLiteral("relays/b1/N/pulse/set"),
         QStringLiteral("seconds (0.1 to 86400): channel N on for that long")},
        {QStringLiteral("relays/b1/all/set"),
         QStringLiteral("ON or OFF switches channels %1").arg(frame::channelRange())},
        {QStringLiteral("relays/b1/N/state"),
         QStringLiteral("ON or OFF once the frame is on the line (retained)")},
        {QStringLiteral("relays/b1/availability"), QStringLiteral("online or offline (retained)")},
        {QStringLiteral("relays/b1/received"),
         QStringLiteral("what the board sends, five bytes a message")},
        {QStringLiteral("relays/b1/raw/set"),
         QStringLiteral("five hexadecimal bytes (only with --allow-raw)")},
        {QStringLiteral("relays/b1/config"),
         QStringLiteral("the channels' names and the board's rules (retained)")},
        {QStringLiteral("relays/b1/bridge"),
         QStringLiteral("which bridge serves the board (retained)")},
    });
}

class MqttCommandLine : public cli::CommandLine
{
  public:
    // All three texts go into one arg() call, which replaces the markers in a single pass, so a
    // percent sign inside an inserted text is not taken for another marker.
    MqttCommandLine()
        : cli::CommandLine(QString::fromLatin1(kDescription)
                               .arg(topicList(), serial::portRuleHelp(), frame::boardKind()))
    {
        addOptions({cli::portOption(), cli::listPortsOption()});
        addBrokerOptions(*this, QStringLiteral("a port or broker"));
        addOptions({
            {kBoardIdOption,
             QStringLiteral("The board's name in topics: letters, digits, _ and - "
                            "(default from the device's name)."),
             QStringLiteral("id")},
            {kDiscoveryPrefixOption,
             QStringLiteral("Home Assistant's discovery prefix (default homeassistant)."),
             QStringLiteral("prefix")},
            {kNoDiscoveryOption, QStringLiteral("Publish no Home Assistant discovery messages.")},
            frame::gapOption(),
            {kRestoreOption,
             QStringLiteral("At start, switch the channels to their retained states.")},
            {kAllowRawOption, QStringLiteral("Accept raw frames on relays/<board>/raw/set.")},
            {kNameOption,
             QStringLiteral("Name channel N, for example 5=Pump (repeatable; published on "
                            "relays/<board>/config and to Home Assistant)."),
             QStringLiteral("N=TEXT")},
            {kNamesOption, QStringLiteral("File of N=TEXT lines naming the channels."),
             QStringLiteral("file")},
            {kConfigOption,
             QStringLiteral("Serve every board of this board file (TOML): the broker, and each "
                            "board's port, id, names and rules (pulse, interlock, power-on)."),
             QStringLiteral("file")},
        });
    }
};

UsageError refusal(const QString& message)
{
    return UsageError{message};
}

// Fills in the board id, the discovery settings and the channel names, and returns nothing on
// success. After an error options may be half filled, so callers return the error and drop it.
// boardFileOptions calls this too, but has already refused --board-id, --name and --names, so only
// the discovery part can act there.
std::optional<UsageError> readNames(const cli::CommandLine& line, Options& options)
{
    if (line.isSet(kBoardIdOption)) {
        const QString id = line.value(kBoardIdOption);
        // Length is tested before the characters, so an id that breaks both rules is reported as
        // too long.
        if (id.size() > kMaxBoardIdLength)
            return refusal(cli::badValue(QStringLiteral("--board-id"), id,
                                         QStringLiteral("it is %1 characters long, at most %2 "
                                                        "are taken")
                                             .arg(id.size())
                                             .arg(kMaxBoardIdLength)));
        if (!isValidBoardId(id))
            return refusal(cli::badValue(QStringLiteral("--board-id"), id,
                                         QStringLiteral("use only letters, digits, _ and - (no "
                                                        "+, # or /)")));
        options.boardId = id;
    }
    if (line.isSet(kDiscoveryPrefixOption)) {
        options.discoveryPrefix = line.value(kDiscoveryPrefixOption);
        if (auto error =
                prefixUsageError(QStringLiteral("--discovery-prefix"), options.discoveryPrefix))
            return error;
    }
    // Refused even when the prefix itself is valid, since it would have no effect. A bad prefix is
    // reported before this conflict.
    if (line.isSet(kNoDiscoveryOption) && line.isSet(kDiscoveryPrefixOption))
        return refusal(cli::notTogether(QStringLiteral("--discovery-prefix"),
                                        QStringLiteral("--no-discovery")));
    options.discovery = !line.isSet(kNoDiscoveryOption);
    for (const QString& entry : line.values(kNameOption)) {
        const auto named = channelNameEntry(entry);
        if (const auto* reason = std::get_if<QString>(&named))
            return refusal(QStringLiteral("bad --name %1").arg(*reason));
        // A repeated channel keeps its last name: --name 5=Pump followed by --name 5=Fan leaves
        // channel 5 as Fan.
        options.names.insert_or_assign(std::get<std::pair<int, QString>>(named).first,
                                       std::get<std::pair<int, QString>>(named).second);
    }
    if (line.isSet(kNamesOption)) {
        options.namesFile = line.value(kNamesOption);
        // An empty namesFile is also the default when --names is absent, so an empty value is
        // refused here instead of passing for no file.
        if (options.namesFile.isEmpty())
            return refusal(cli::needsValue(QStringLiteral("--names"), QStringLiteral("a file"),
                                           QStringLiteral("--names /etc/relay-mqtt/names")));
    }
    return std::nullopt;
}

// --config: the board options come from the file; the broker options the
// line gives win over the file's (see boardOptions).
cli::Parsed<Options> boardFileOptions(const cli::CommandLine& line, const Environment& environment)
{
    Options options;
    // These options describe a single board, which the board file does for each of its own. When
    // several are given, the error names the first in this list, not the first typed. The
    // discovery options are not in the list and may stand beside --config.
    for (const QString& option :
         {QStringLiteral("port"), kListPortsOption, kBoardIdOption, kNameOption, kNamesOption,
          QStringLiteral("gap"), kRestoreOption, kAllowRawOption}) {
        if (line.isSet(option))
            return refusal(
                cli::notTogether(QStringLiteral("--config"), QStringLiteral("--") + option));
    }
    options.configFile = line.value(kConfigOption);
    if (options.configFile.isEmpty())
        return refusal(cli::needsValue(QStringLiteral("--config"), QStringLiteral("a board file"),
                                       QStringLiteral("--config /etc/relay-mqtt/boards.toml")));
    if (auto error = readNames(line, options))
        return *error;
    // The user name may come from the file: the password is paired with it
    // once both are read.
    if (auto error = readBrokerOptions(line, QString(), options))
        return *error;
    // Kept as it came from the environment, while readBrokerOptions above gets an empty password,
    // so that it does not judge the pairing with a user name too early.
    options.password = environment.password;
    // Records which broker options were really typed. The values alone could not tell a typed
    // option from a default, and only the typed ones may win over the file.
    for (const QString& option : brokerOptionNames())
        if (line.isSet(option))
            options.lineBrokerOptions << option;
    // The device, board id, gap and rules still hold their defaults here; configFile tells later
    // steps where to find them.
    return options;
}

} // namespace

// Takes the file's text, not its path: options.namesFile serves only to say in the error which
// file was bad. The QString alternative of the result is that error.
std::variant<ChannelNames, QString> channelNames(const Options& options,
                                                 const QString& namesFileText)
{
    auto fromFile = channelNamesFromText(namesFileText);
    if (const auto* reason = std::get_if<QString>(&fromFile))
        return QStringLiteral("%1, %2").arg(options.namesFile, *reason);
    ChannelNames names = std::get<ChannelNames>(fromFile);
    // Laid over the file's names one channel at a time: with 5=Fan and 6=Light in the file and
    // --name 5=Pump, the result is 5=Pump and 6=Light.
    for (const auto& [channel, name] : options.names)
        names.insert_or_assign(channel, name);
    return names;
}

// Tests each character as an id of its own and swaps the refused ones one for one, so "a.b:1"
// becomes "a_b_1". Different names can therefore end as the same id, as "a.b" and "a:b" do, and so
// can long names that differ only past the cut.
QString boardIdFromName(const QString& name)
{
    QString id;
    for (const QChar c : name)
        id += isValidBoardId(QString(c)) ? c : QLatin1Char('_');
    // An adapter's by-id name can be long; its start names the maker and model.
    id.truncate(kMaxBoardIdLength);
    // Each character yields one in the id, so the id is empty only when the name was; "board" then
    // stands in to keep the topics well formed.
    return id.isEmpty() ? QStringLiteral("board") : id;
}

QString deviceName(const QString& devicePath)
{
    // A by-id link names the adapter itself, which stays the same whichever
    // socket it is plugged into.
    if (devicePath.startsWith(QStringLiteral("/dev/serial/by-id/")))
        return QFileInfo(devicePath).fileName();
    const QString devices = QStringLiteral("/dev/");
    // The size test leaves out a bare "/dev/", which has nothing below it. A path outside /dev
    // gives its last part: "/tmp/relay0" becomes "relay0".
    if (devicePath.startsWith(devices) && devicePath.size() > devices.size())
        return devicePath.mid(devices.size()).replace(QLatin1Char('/'), QLatin1Char('-'));
    return QFileInfo(devicePath).fileName();
}

// Order matters here: each step may return early, and some later steps use what earlier ones
// stored in options.
cli::Parsed<Options> optionsFromArguments(const QStringList& arguments,
                                          const Environment& environment,
                                          const serial::RememberedPort& remembered)
{
    MqttCommandLine line;
    if (const auto ending = readBrokerCommandLine(line, arguments))
        return cli::ended<Options>(*ending);

    Options options;
    // Decided before the port is looked at, so an unusable RELAY_PORT or remembered port cannot
    // stop a run whose ports come from the board file.
    if (line.isSet(kConfigOption))
        return boardFileOptions(line, environment);
    const auto argument = cli::readPortOption(line);
    if (const auto* error = std::get_if<UsageError>(&argument))
        return *error;
    // Null and empty are kept apart: an unset RELAY_PORT becomes nullopt, while one set to nothing
    // is passed on as an empty value for startPort to judge.
    const serial::StartPort port = serial::startPort(
        std::get<QString>(argument),
        environment.port.isNull() ? std::nullopt : std::optional(environment.port), remembered);
    if (!port.usageError.isEmpty())
        return refusal(port.usageError);
    options.device = port.device;
    options.portNotice = port.notice;
    // Returns before the broker options are read, so listing ports needs no valid broker settings.
    // A usage error in the port choice above still ends it.
    if (line.isSet(kListPortsOption)) {
        options.action = Action::ListPorts;
        options.text = serial::describePortsMarking(port.device).join(u'\n');
        // join() puts line ends only between entries, so the last one is added here; an empty list
        // stays empty and prints no blank line.
        if (!options.text.isEmpty())
            options.text += u'\n';
        return options;
    }
    if (auto error = readNames(line, options))
        return *error;
    if (auto error = readBrokerOptions(line, environment.password, options))
        return *error;
    const auto gap = frame::readGapOption(line);
    if (const auto* error = std::get_if<UsageError>(&gap))
        return *error;
    options.gap = std::get<std::chrono::milliseconds>(gap);
    options.restore = line.isSet(kRestoreOption);
    // Sets the rule for every channel at once; without --restore the power-on rules keep their
    // defaults.
    if (options.restore)
        options.rules.powerOn.fill(rules::PowerOn::Restore);
    options.allowRaw = line.isSet(kAllowRawOption);
    // wait is filled in by readBrokerOptions, so this copy has to stay after that call.
    options.waitForPort = options.wait;
    return options;
}

} // namespace mqtt
