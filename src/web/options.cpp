// SPDX-License-Identifier: MIT
#include "web/options.h"

#include "cli/command_line.h"
#include "cli/messages.h"
#include "cli/program_options.h"
#include "frame/channel_texts.h"
#include "web/host_rule.h"
#include "web/users.h"

namespace web {
namespace {

// Turns a command line into Options, or into an early ending or a usage error.
// optionsFromArguments parses the line, then reads a user action, the broker's options and the
// server's in that order; the first error ends it, and a user action returns before the last two.
// The readers fill one shared Options and return an error or nothing. Option names are kept
// without dashes, as the parser takes them, while messages show them with dashes.
const QString kListenOption = QStringLiteral("listen");
const QString kUsersOption = QStringLiteral("users");
const QString kTlsCertOption = QStringLiteral("tls-cert");
const QString kTlsKeyOption = QStringLiteral("tls-key");
const QString kAddUserOption = QStringLiteral("add-user");
const QString kRemoveUserOption = QStringLiteral("remove-user");
const QString kServerNameOption = QStringLiteral("server-name");

// The %1 is where the constructor of WebCommandLine puts the table of requests.
const char kDescription[] =
    "Shows every relay board on an MQTT broker in a browser and over HTTP.\n"
    "It talks to the boards through the topics relay-mqtt serves.\n\n"
    "%1\n\n"
    "Listening on an address other than loopback needs --users. Add a user with\n"
    "--users FILE --add-user NAME (the password, at least 8 characters, is read from\n"
    "standard input).\n"
    "Exit status: 0 stopped, 1 broker, files or address failed at start, 2 usage error.";

// The requests help lists, each with what it does.
QString requestList()
{
    return cli::columns({
        {QStringLiteral("GET /"), QStringLiteral("the page")},
        {QStringLiteral("GET /api/boards"),
         QStringLiteral("every board as JSON; /api/boards/ID one board")},
        {QStringLiteral("PUT /api/boards/ID/relays/N"),
         QStringLiteral("ON or OFF switches channel N (%1)").arg(frame::channelRange(u"-"))},
        {QStringLiteral("PUT /api/boards/ID/relays"),
         QStringLiteral("ON or OFF switches every channel")},
        {QStringLiteral("DELETE /api/boards/ID"),
         QStringLiteral("retires an offline board: clears its retained topics")},
        {QStringLiteral("GET /api/events"), QStringLiteral("a WebSocket with every change")},
    });
}

class WebCommandLine : public cli::CommandLine
{
  public:
    WebCommandLine() : cli::CommandLine(QString::fromLatin1(kDescription).arg(requestList()))
    {
        mqtt::addBrokerOptions(*this, QStringLiteral("a broker"));
        // Only the server's own options are listed here, as the broker's were added above. Each
        // entry names a value, so none of them is a bare switch.
        addOptions({
            {kListenOption,
             QStringLiteral("Address and port to serve on (default 127.0.0.1:8080; port 0 "
                            "takes a free one)."),
             QStringLiteral("host:port")},
            {kServerNameOption,
             QStringLiteral("A name the page is opened by (relays.lan); give it once for each. "
                            "Requests for any other name get 421."),
             QStringLiteral("name")},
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
        });
    }
};

using cli::UsageError;

// Reads the address, the names, the users file and the TLS files, and leaves the rule that joins
// two of them for last: whether users are required depends on the address, so both must be known
// by then.
std::optional<UsageError> readServer(const cli::CommandLine& line, Options& options)
{
    if (line.isSet(kListenOption)) {
        const auto listen = listenAddress(line.value(kListenOption));
        if (const auto* reason = std::get_if<QString>(&listen))
            return UsageError{*reason};
        std::tie(options.listenAddress, options.listenPort) =
            std::get<std::pair<QHostAddress, quint16>>(listen);
    }
    // One bad name refuses the whole command line. Without the option the list is empty and
    // nothing is added.
    for (const QString& name : line.values(kServerNameOption)) {
        if (!isValidServerName(name))
            return UsageError{cli::badValue(QStringLiteral("--server-name"), name,
                                            QStringLiteral("use a DNS name such as relays.lan"))};
        options.serverNames << name;
    }
    if (line.isSet(kUsersOption)) {
        options.usersFile = line.value(kUsersOption);
        // An empty value, as an unset shell variable leaves it, would otherwise pass for no
        // --users at all.
        if (options.usersFile.isEmpty())
            return UsageError{cli::needsValue(QStringLiteral("--users"), QStringLiteral("a file"),
                                              QStringLiteral("--users /etc/relay-web/users"))};
    }
    options.tlsCertificate = line.value(kTlsCertOption);
    options.tlsKey = line.value(kTlsKeyOption);
    // Both or neither: the first test catches one option without the other, the second an empty
    // value when both are given. An option that is not set reads as empty, so from here on an
    // empty tlsCertificate means plain HTTP.
    if (line.isSet(kTlsCertOption) != line.isSet(kTlsKeyOption) ||
        (line.isSet(kTlsCertOption) &&
         (options.tlsCertificate.isEmpty() || options.tlsKey.isEmpty())))
        return UsageError{QStringLiteral("HTTPS needs both --tls-cert and --tls-key")};
    // Anybody who reaches the port could switch the relays.
    if (!options.listenAddress.isLoopback() && options.usersFile.isEmpty())
        return UsageError{QStringLiteral("--listen %1 lets other machines switch the relays: "
                                         "give --users FILE so that they must log in")
                              .arg(line.value(kListenOption))};
    return std::nullopt;
}

// Leaves action at Run when neither option is given. Otherwise action is set last, once the name
// and the file have passed, so an error never leaves a half-read action behind.
std::optional<UsageError> readUserAction(const cli::CommandLine& line, Options& options)
{
    const bool adding = line.isSet(kAddUserOption);
    const bool removing = line.isSet(kRemoveUserOption);
    if (!adding && !removing)
        return std::nullopt;
    if (adding && removing)
        return UsageError{
            cli::notTogether(QStringLiteral("--add-user"), QStringLiteral("--remove-user"))};
    // The dashes are for the messages; mid(2) takes them off again for the parser, so "--add-user"
    // is looked up as "add-user".
    const QString option = QStringLiteral("--") + (adding ? kAddUserOption : kRemoveUserOption);
    options.user = line.value(option.mid(2));
    if (!isValidUserName(options.user))
        return UsageError{cli::badValue(
            option, options.user, QStringLiteral("use 1 to 64 letters, digits, ., _, - and @"))};
    // Read here as well, because readServer does not run for a user action.
    options.usersFile = line.value(kUsersOption);
    if (options.usersFile.isEmpty())
        return UsageError{cli::needsValue(
            option, QStringLiteral("--users FILE"),
            QStringLiteral("--users /etc/relay-web/users %1 %2").arg(option, options.user))};
    options.action = adding ? Action::AddUser : Action::RemoveUser;
    return std::nullopt;
}

// "bad --listen '...': reason", in the voice of every other bad value.
QString badListen(const QString& text, const QString& reason)
{
    return cli::badValue(QStringLiteral("--listen"), text, reason);
}

} // namespace

// Gives the address and port, or the text of a usage error. "[::]:8080" splits at its last colon
// into "[::]" and "8080", loses the brackets and becomes the IPv6 address :: with port 8080.
std::variant<std::pair<QHostAddress, quint16>, QString> listenAddress(const QString& text)
{
    const QString example = QStringLiteral("give HOST:PORT with an IP address, for example "
                                           "127.0.0.1:8080 or [::]:8080");
    const qsizetype colon = text.lastIndexOf(u':');
    // Catches text without a colon (-1) and text with nothing before it (0), such as ":8080".
    if (colon <= 0)
        return badListen(text, example);
    QString host = text.left(colon);
    const QString portText = text.mid(colon + 1);
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    // Comparing with the number written back refuses spellings that toUInt takes, such as "080",
    // which would come back as "80".
    if (!ok || port > 65535 || portText != QString::number(port))
        return badListen(text, QStringLiteral("the port is 0 to 65535"));
    // Brackets are required because "::1:8080" is ambiguous: it could be ::1 with a port or one
    // whole IPv6 address.
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        return badListen(text, QStringLiteral("write an IPv6 address in brackets, for example "
                                              "[::1]:8080"));
    QHostAddress address;
    // The one name accepted, taken as 127.0.0.1. setAddress only parses and looks nothing up, so
    // other host names fail.
    if (host == u"localhost")
        address = QHostAddress(QHostAddress::LocalHost);
    else if (!address.setAddress(host))
        return badListen(text, example);
    // The cast loses nothing, as the port was held to 65535 above.
    return std::pair{address, static_cast<quint16>(port)};
}

std::optional<QString> plainTextWarning(const Options& options)
{
    // The certificate alone tells whether TLS is on, since readServer accepts it only together
    // with a key.
    if (options.listenAddress.isLoopback() || !options.tlsCertificate.isEmpty())
        return std::nullopt;
    return QStringLiteral("serving %1 without TLS: passwords cross the network readable; give "
                          "--tls-cert and --tls-key")
        .arg(pageUrl(options, options.listenPort));
}

// The port is a parameter of its own because listenPort may be 0, and the real port is then known
// only once the server listens.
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

cli::Parsed<Options> optionsFromArguments(const QStringList& arguments, const QString& password)
{
    WebCommandLine line;
    if (const auto ending = mqtt::readBrokerCommandLine(line, arguments))
        return cli::ended<Options>(*ending);
    Options options;
    if (auto error = readUserAction(line, options))
        return *error;
    // A user action needs no broker or listen settings, so mistakes in those are not looked for.
    if (options.action != Action::Run)
        return options;
    // options goes in as its BrokerOptions base, so the broker's fields are filled in place.
    if (auto error = mqtt::readBrokerOptions(line, password, options))
        return *error;
    if (auto error = readServer(line, options))
        return *error;
    return options;
}

} // namespace web
