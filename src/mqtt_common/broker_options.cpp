// SPDX-License-Identifier: MIT
#include "mqtt_common/broker_options.h"

#include "cli/messages.h"

namespace mqtt {
namespace {

// Declares the broker options on a command line, reads that line and turns it into a
// BrokerOptions, stopping at the first usage error. The calls go in order on the same line:
// addBrokerOptions, readBrokerCommandLine, then readBrokerOptions. No state is kept between them;
// they share only the option names below. readBrokerOptions fills the caller's struct as it goes,
// so after an error the struct is partly written.
const QString kBrokerOption = QStringLiteral("broker");
const QString kTopicPrefixOption = QStringLiteral("topic-prefix");
const QString kUsernameOption = QStringLiteral("username");
const QString kPasswordFileOption = QStringLiteral("password-file");
const QString kCaFileOption = QStringLiteral("ca-file");

} // namespace

void addBrokerOptions(cli::CommandLine& line, const QString& waitedFor)
{
    line.addOptions({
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
        {QStringLiteral("wait"),
         QStringLiteral("Keep trying %1 that cannot be reached at start.").arg(waitedFor)},
    });
    // Registered with a value, so that "--password x" is read as one option and its value and gets
    // as far as the refusal in readBrokerCommandLine.
    QCommandLineOption password(QStringLiteral("password"), QString(), QStringLiteral("password"));
    password.setFlags(QCommandLineOption::HiddenFromHelp);
    line.addOption(password);
}

std::optional<cli::Ending> readBrokerCommandLine(cli::CommandLine& line,
                                                 const QStringList& arguments)
{
    if (auto ending = line.read(arguments))
        return ending;
    // Comes before refuseWords, so a line with both faults is told about the password first. The
    // message does not repeat the value given.
    if (line.isSet(QStringLiteral("password")))
        return cli::UsageError{QStringLiteral("--password is not taken: others can read the "
                                              "command line; use --password-file or %1")
                                   .arg(QLatin1String(kPasswordVariable))};
    if (auto error = line.refuseWords())
        return *error;
    return std::nullopt;
}

QStringList brokerOptionNames()
{
    // Kept by hand beside addBrokerOptions: an option added there needs its name here too. The
    // hidden password option is left out.
    return {kBrokerOption,       kTopicPrefixOption, kUsernameOption,
            kPasswordFileOption, kCaFileOption,      QStringLiteral("wait")};
}

std::optional<cli::UsageError> readBrokerOptions(const cli::CommandLine& line,
                                                 const QString& password, BrokerOptions& options)
{
    // An option that is not given leaves its field as the caller passed it, such as the topic
    // prefix "relays".
    if (line.isSet(kBrokerOption)) {
        auto address = brokerAddress(line.value(kBrokerOption));
        if (const auto* reason = std::get_if<QString>(&address))
            return cli::UsageError{*reason};
        options.broker = std::get<BrokerAddress>(address);
    }
    if (line.isSet(kTopicPrefixOption)) {
        options.topicPrefix = line.value(kTopicPrefixOption);
        if (auto error = prefixUsageError(QStringLiteral("--topic-prefix"), options.topicPrefix))
            return error;
    }
    if (line.isSet(kUsernameOption)) {
        options.username = line.value(kUsernameOption);
        if (options.username.isEmpty())
            return cli::UsageError{cli::needsValue(QStringLiteral("--username"),
                                                   QStringLiteral("a name"),
                                                   QStringLiteral("--username relays"))};
    }
    // A named file wins: the password argument is then not stored at all. An empty file name is an
    // error, not a way back to that password.
    if (line.isSet(kPasswordFileOption)) {
        options.passwordFile = line.value(kPasswordFileOption);
        if (options.passwordFile.isEmpty())
            return cli::UsageError{
                cli::needsValue(QStringLiteral("--password-file"), QStringLiteral("a file"),
                                QStringLiteral("--password-file /etc/relay-mqtt/pw"))};
    } else {
        options.password = password;
    }
    // Must follow both blocks above, which settle the two fields. A password from the variable
    // alone, with no user name, ends here too.
    if ((!options.passwordFile.isEmpty() || !options.password.isEmpty()) &&
        options.username.isEmpty())
        return cli::UsageError{QStringLiteral("a password needs --username: the broker takes a "
                                              "password only with a user name")};
    if (line.isSet(kCaFileOption)) {
        options.caFile = line.value(kCaFileOption);
        if (!options.broker.tls)
            return cli::UsageError{QStringLiteral("--ca-file applies only to an mqtts:// broker")};
        if (options.caFile.isEmpty())
            return cli::UsageError{
                cli::needsValue(QStringLiteral("--ca-file"), QStringLiteral("a file"),
                                QStringLiteral("--ca-file /etc/ssl/certs/ca.pem"))};
    }
    // Set either way, so a line without --wait turns off a true the caller passed in.
    options.wait = line.isSet(QStringLiteral("wait"));
    return std::nullopt;
}

std::optional<cli::UsageError> prefixUsageError(const QString& option, const QString& prefix)
{
    const auto problem = prefixProblem(prefix);
    if (!problem)
        return std::nullopt;
    return cli::UsageError{cli::badValue(
        option, prefix,
        QStringLiteral("%1; give topic levels such as relays or site/relays").arg(*problem))};
}

} // namespace mqtt
