// SPDX-License-Identifier: MIT
#include "web/options.h"

#include "cli/program_options.h"
#include "web/users.h"

#include <QCommandLineParser>

namespace web {
namespace {

const QString kBrokerOption = QStringLiteral("broker");
const QString kTopicPrefixOption = QStringLiteral("topic-prefix");
const QString kUsernameOption = QStringLiteral("username");
const QString kPasswordFileOption = QStringLiteral("password-file");
const QString kPasswordOption = QStringLiteral("password");
const QString kCaFileOption = QStringLiteral("ca-file");
const QString kListenOption = QStringLiteral("listen");
const QString kUsersOption = QStringLiteral("users");
const QString kTlsCertOption = QStringLiteral("tls-cert");
const QString kTlsKeyOption = QStringLiteral("tls-key");
const QString kAddUserOption = QStringLiteral("add-user");
const QString kRemoveUserOption = QStringLiteral("remove-user");
const QString kWaitOption = QStringLiteral("wait");
const QString kHelpOption = QStringLiteral("help");
const QString kVersionOption = QStringLiteral("version");

const char kDescription[] =
    "Shows every relay board on an MQTT broker in a browser and over HTTP.\n"
    "It talks to the boards through the topics relay-mqtt serves.\n\n"
    "  GET /                        the page\n"
    "  GET /api/boards              every board as JSON; /api/boards/ID one board\n"
    "  PUT /api/boards/ID/relays/N  ON or OFF switches channel N (1-16)\n"
    "  PUT /api/boards/ID/relays    ON or OFF switches all sixteen\n"
    "  GET /api/events              a WebSocket with every change\n\n"
    "Listening on an address other than loopback needs --users. Add a user with\n"
    "--users FILE --add-user NAME (the password is read from standard input).\n"
    "Exit status: 0 stopped, 1 broker, files or address failed at start, 2 usage error.";

void addOptions(QCommandLineParser& parser)
{
    cli::prepareParser(parser);
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addOptions({
        {kBrokerOption,
         QStringLiteral("mqtt://host[:port] or mqtts://host[:port] "
                        "(default mqtt://localhost:1883)."),
         QStringLiteral("url")},
        {kTopicPrefixOption, QStringLiteral("First level of every topic (default relays)."),
         QStringLiteral("prefix")},
        {kUsernameOption, QStringLiteral("User name at the broker."), QStringLiteral("user")},
        {kPasswordFileOption, QStringLiteral("File whose first line is the broker password."),
         QStringLiteral("file")},
        {kCaFileOption, QStringLiteral("Certificate authorities to trust for mqtts."),
         QStringLiteral("file")},
        {kListenOption,
         QStringLiteral("Address and port to serve on (default 127.0.0.1:8080; port 0 takes a "
                        "free one)."),
         QStringLiteral("host:port")},
        {kUsersOption, QStringLiteral("File of users who may log in; every request needs one."),
         QStringLiteral("file")},
        {kTlsCertOption, QStringLiteral("Serve HTTPS with this certificate (PEM)."),
         QStringLiteral("file")},
        {kTlsKeyOption, QStringLiteral("The certificate's private key (PEM)."),
         QStringLiteral("file")},
        {kAddUserOption,
         QStringLiteral("Add the user to --users (or change the password) and exit."),
         QStringLiteral("name")},
        {kRemoveUserOption, QStringLiteral("Remove the user from --users and exit."),
         QStringLiteral("name")},
        {kWaitOption, QStringLiteral("Keep trying a broker that cannot be reached at start.")},
    });
    QCommandLineOption password(kPasswordOption, QString(), QStringLiteral("password"));
    password.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(password);
}

UsageError refusal(const QString& message)
{
    return UsageError{message};
}

std::optional<UsageError> readBroker(const QCommandLineParser& parser, Options& options,
                                     const QString& password)
{
    if (parser.isSet(kBrokerOption)) {
        auto address = mqtt::brokerAddress(parser.value(kBrokerOption));
        if (const auto* reason = std::get_if<QString>(&address))
            return refusal(*reason);
        options.broker = std::get<mqtt::BrokerAddress>(address);
    }
    if (parser.isSet(kTopicPrefixOption)) {
        options.topicPrefix = parser.value(kTopicPrefixOption);
        if (const auto problem = mqtt::prefixProblem(options.topicPrefix))
            return refusal(QStringLiteral("bad --topic-prefix \"%1\": %2; give topic levels such "
                                          "as relays or site/relays")
                               .arg(options.topicPrefix.left(40), *problem));
    }
    if (parser.isSet(kUsernameOption)) {
        options.username = parser.value(kUsernameOption);
        if (options.username.isEmpty())
            return refusal(QStringLiteral("--username needs a name"));
    }
    if (parser.isSet(kPasswordFileOption)) {
        options.passwordFile = parser.value(kPasswordFileOption);
        if (options.passwordFile.isEmpty())
            return refusal(QStringLiteral("--password-file needs a file"));
    } else {
        options.password = password;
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
            return refusal(QStringLiteral("--ca-file needs a file"));
    }
    return std::nullopt;
}

std::optional<UsageError> readServer(const QCommandLineParser& parser, Options& options)
{
    if (parser.isSet(kListenOption)) {
        const auto listen = listenAddress(parser.value(kListenOption));
        if (const auto* reason = std::get_if<QString>(&listen))
            return refusal(*reason);
        std::tie(options.listenAddress, options.listenPort) =
            std::get<std::pair<QHostAddress, quint16>>(listen);
    }
    if (parser.isSet(kUsersOption)) {
        options.usersFile = parser.value(kUsersOption);
        if (options.usersFile.isEmpty())
            return refusal(QStringLiteral("--users needs a file"));
    }
    options.tlsCertificate = parser.value(kTlsCertOption);
    options.tlsKey = parser.value(kTlsKeyOption);
    if (parser.isSet(kTlsCertOption) != parser.isSet(kTlsKeyOption) ||
        (parser.isSet(kTlsCertOption) &&
         (options.tlsCertificate.isEmpty() || options.tlsKey.isEmpty())))
        return refusal(QStringLiteral("HTTPS needs both --tls-cert and --tls-key"));
    // Anybody who reaches the port could switch the relays.
    if (!options.listenAddress.isLoopback() && options.usersFile.isEmpty())
        return refusal(QStringLiteral("--listen %1 lets other machines switch the relays: give "
                                      "--users FILE so that they must log in")
                           .arg(parser.value(kListenOption)));
    return std::nullopt;
}

std::optional<UsageError> readUserAction(const QCommandLineParser& parser, Options& options)
{
    const bool adding = parser.isSet(kAddUserOption);
    const bool removing = parser.isSet(kRemoveUserOption);
    if (!adding && !removing)
        return std::nullopt;
    if (adding && removing)
        return refusal(QStringLiteral("give --add-user or --remove-user, not both"));
    const QString& option = adding ? kAddUserOption : kRemoveUserOption;
    options.user = parser.value(option);
    if (!isValidUserName(options.user))
        return refusal(QStringLiteral("bad --%1 \"%2\": use 1 to 64 letters, digits, ., _, - "
                                      "and @")
                           .arg(option, options.user));
    if (!parser.isSet(kUsersOption) || parser.value(kUsersOption).isEmpty())
        return refusal(QStringLiteral("--%1 needs --users FILE").arg(option));
    options.usersFile = parser.value(kUsersOption);
    options.action = adding ? Action::AddUser : Action::RemoveUser;
    return std::nullopt;
}

} // namespace

std::variant<std::pair<QHostAddress, quint16>, QString> listenAddress(const QString& text)
{
    const QString example = QStringLiteral("give HOST:PORT with an IP address, for example "
                                           "127.0.0.1:8080 or [::]:8080");
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return QStringLiteral("bad --listen \"%1\": %2").arg(text, example);
    QString host = text.left(colon);
    const QString portText = text.mid(colon + 1);
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    if (!ok || port > 65535 || portText != QString::number(port))
        return QStringLiteral("bad --listen \"%1\": the port is 0 to 65535").arg(text);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        return QStringLiteral("bad --listen \"%1\": write an IPv6 address in brackets, for "
                              "example [::1]:8080")
            .arg(text);
    QHostAddress address;
    if (host == u"localhost")
        address = QHostAddress(QHostAddress::LocalHost);
    else if (!address.setAddress(host))
        return QStringLiteral("bad --listen \"%1\": %2").arg(text, example);
    return std::pair{address, static_cast<quint16>(port)};
}

std::optional<QString> plainTextWarning(const Options& options)
{
    if (options.listenAddress.isLoopback() || !options.tlsCertificate.isEmpty())
        return std::nullopt;
    return QStringLiteral("serving %1 without TLS: passwords cross the network readable; give "
                          "--tls-cert and --tls-key")
        .arg(pageUrl(options, options.listenPort));
}

QString pageUrl(const Options& options, quint16 port)
{
    const QString host = options.listenAddress.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + options.listenAddress.toString() + u']'
                             : options.listenAddress.toString();
    return QStringLiteral("%1://%2:%3/")
        .arg(options.tlsCertificate.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"),
             host)
        .arg(port);
}

std::variant<Options, UsageError> optionsFromArguments(const QStringList& arguments,
                                                       const QString& password)
{
    QCommandLineParser parser;
    addOptions(parser);
    if (!parser.parse(arguments))
        return refusal(parser.errorText());
    Options options;
    if (parser.isSet(kHelpOption)) {
        options.action = Action::Help;
        options.text = cli::helpText(parser);
        return options;
    }
    if (parser.isSet(kVersionOption)) {
        options.action = Action::Version;
        options.text = QStringLiteral("%1 %2\n").arg(QLatin1String(kProgramName),
                                                     QLatin1String(RELAY_VERSION));
        return options;
    }
    if (parser.isSet(kPasswordOption))
        return refusal(QStringLiteral("--password is not taken: others can read the command "
                                      "line; use --password-file or RELAY_MQTT_PASSWORD"));
    if (!parser.positionalArguments().isEmpty())
        return refusal(QStringLiteral("unexpected argument \"%1\"")
                           .arg(parser.positionalArguments().constFirst()));
    if (auto error = readUserAction(parser, options))
        return *error;
    if (options.action != Action::Run)
        return options;
    if (auto error = readBroker(parser, options, password))
        return *error;
    if (auto error = readServer(parser, options))
        return *error;
    options.wait = parser.isSet(kWaitOption);
    return options;
}

} // namespace web
