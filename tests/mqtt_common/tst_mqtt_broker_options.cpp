// SPDX-License-Identifier: MIT
// The broker's options and password as relay-mqtt and relay-web both read
// them, on a command line of nothing else.

#include "cli/command_line.h"
#include "mqtt_common/broker_option_rows.h"
#include "mqtt_common/broker_password.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using mqtt::BrokerOptions;

// QTest keeps each table value in a QVariant, so a permission set needs a metatype before it can
// be a column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QFileDevice::Permissions)

namespace {

// The broker's options alone, on a line that offers nothing else.
cli::Parsed<BrokerOptions> readLine(const QString& arguments, const QString& password = {})
{
    cli::CommandLine line(QStringLiteral("A program that talks to a broker."));
    mqtt::addBrokerOptions(line, QStringLiteral("a broker"));
    // Words are split at spaces with no quoting, so a row cannot give a value that contains a
    // space. Skipping empty parts makes an empty string yield no words at all instead of one empty
    // word.
    QStringList words = arguments.split(u' ', Qt::SkipEmptyParts);
    // Stands where argv[0] would, so "--password x serve" is read as four words.
    words.prepend(QStringLiteral("broker-program"));
    // An ending that comes from the line itself is returned before the options are looked at, so
    // readBrokerOptions only sees a line that got past this step.
    if (const auto ending = mqtt::readBrokerCommandLine(line, words))
        return cli::ended<BrokerOptions>(*ending);
    BrokerOptions options;
    // The options are filled in place. On an error they are dropped and the error alone is
    // returned, so a test does not see half-filled options.
    if (auto error = mqtt::readBrokerOptions(line, password, options))
        return *error;
    return options;
}

// The usage error's message; empty when the line was read.
QString refusal(const cli::Parsed<BrokerOptions>& read)
{
    // Only a usage error has a message here. Any other outcome gives an empty string, which then
    // fails a check for a non-empty reason.
    const auto* error = std::get_if<cli::UsageError>(&read);
    return error ? error->message : QString();
}

// Mode 0600, to which the rows below add single bits: with ReadGroup it is 0640, with ReadOther as
// well 0644.
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

// Checks the broker's options from two sides. The option tests send a whole command line through
// readLine and look at the options or the refusal, while the password tests fill BrokerOptions by
// hand and call mqtt::brokerPassword on real files. QTest runs a slot once for each row of the
// slot with the same name and "_data". No state is shared between tests, as each makes its own
// line, options and directory.
class TstMqttBrokerOptions : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void brokerOptionsAreRead_data();
    void brokerOptionsAreRead();
    void badBrokerOptionsAreRefused_data();
    void badBrokerOptionsAreRefused();
    void wordsAndTheVariableWithoutUserAreRefused_data();
    void wordsAndTheVariableWithoutUserAreRefused();
    void waitSaysWhatItKeepsTrying();
    void passwordComesFromTheFilesFirstLine_data();
    void passwordComesFromTheFilesFirstLine();
    void unreadablePasswordFileEndsTheProgram();
};

void TstMqttBrokerOptions::brokerOptionsAreRead_data()
{
    mqtt::addReadBrokerOptionTable();
}

void TstMqttBrokerOptions::brokerOptionsAreRead()
{
    // The reader is handed in as a callable and the options type as a template argument, so the
    // shared check needs to know nothing of this file's command line.
    mqtt::checkReadBrokerOptionRow<BrokerOptions>(
        [](const QString& arguments, const QString& password) {
            return readLine(arguments, password);
        });
}

void TstMqttBrokerOptions::badBrokerOptionsAreRefused_data()
{
    // The columns are declared here because the shared call adds rows only. Names and order must
    // match both those rows and the QFETCH calls.
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("reason");
    mqtt::addRefusedBrokerOptionRows();
}

void TstMqttBrokerOptions::badBrokerOptionsAreRefused()
{
    QFETCH(QString, arguments);
    QFETCH(QString, reason);
    const QString message = refusal(readLine(arguments));
    // A line that was read without complaint gives an empty message, so it fails here too.
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY(!message.contains(u'\n'));
    // A value of thousands of characters is not repeated in full.
    QVERIFY2(message.size() < 300, qPrintable(message.left(300)));
}

void TstMqttBrokerOptions::wordsAndTheVariableWithoutUserAreRefused_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("reason");
    // QTest turns plain string literals into QString when they are streamed, which is why they fit
    // these columns.
    QTest::newRow("a stray word") << "serve"
                                  << ""
                                  << "unexpected argument 'serve'";
    // The password column stands for the variable's value. With no arguments the line holds the
    // program name alone, so the refusal must come from the variable.
    QTest::newRow("RELAY_MQTT_PASSWORD without --username") << ""
                                                            << "pw"
                                                            << "a password needs --username";
    // Two things are wrong on this line, and the refusal of --password must win over the one for
    // the stray word.
    QTest::newRow("--password before a stray word") << "--password x serve"
                                                    << ""
                                                    << "--password is not taken";
}

void TstMqttBrokerOptions::wordsAndTheVariableWithoutUserAreRefused()
{
    QFETCH(QString, arguments);
    QFETCH(QString, password);
    QFETCH(QString, reason);
    const QString message = refusal(readLine(arguments, password));
    QVERIFY2(message.contains(reason), qPrintable(message));
}

void TstMqttBrokerOptions::waitSaysWhatItKeepsTrying()
{
    cli::CommandLine line(QStringLiteral("A program that talks to a broker."));
    mqtt::addBrokerOptions(line, QStringLiteral("a port or broker"));
    // Help text is wrapped and padded into columns. Squeezing every run of white space to one
    // space lets the sentence be matched wherever its lines break.
    const QString help = line.helpText().simplified();
    QVERIFY2(help.contains(QStringLiteral("--wait Keep trying a port or broker that cannot be "
                                          "reached at start.")),
             qPrintable(help));
    QVERIFY(help.contains(QStringLiteral("--password-file <file>")));
    // Known only to be refused with its reason.
    QVERIFY(!help.contains(QStringLiteral("--password <")));
}

void TstMqttBrokerOptions::passwordComesFromTheFilesFirstLine_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QFileDevice::Permissions>("permissions");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("warning");
    // Only the line end is cut off; the space inside the password stays.
    QTest::newRow("first of two lines")
        << QByteArray("s3cret word\nsecond\n") << kOwnerOnly << "s3cret word"
        << "";
    QTest::newRow("CR LF line end") << QByteArray("pw\r\n") << kOwnerOnly << "pw"
                                    << "";
    QTest::newRow("no line end") << QByteArray("pw") << kOwnerOnly << "pw"
                                 << "";
    // An empty file is a password of no characters, not a missing one.
    QTest::newRow("empty file") << QByteArray() << kOwnerOnly << ""
                                << "";
    QTest::newRow("UTF-8") << QStringLiteral("密码\n").toUtf8() << kOwnerOnly
                           << QStringLiteral("密码") << "";
    QTest::newRow("the group can read it")
        << QByteArray("pw\n") << (kOwnerOnly | QFileDevice::ReadGroup) << "pw"
        << "can be read by its group (mode 0640); make it yours alone with chmod 600";
    // The group can read this file as well, but the warning names the widest circle of readers.
    QTest::newRow("anyone can read it")
        << QByteArray("pw\n") << (kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther)
        << "pw"
        << "can be read by anyone on this machine (mode 0644)";
}

void TstMqttBrokerOptions::passwordComesFromTheFilesFirstLine()
{
    QFETCH(QByteArray, contents);
    QFETCH(QFileDevice::Permissions, permissions);
    QFETCH(QString, password);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("password")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
    // Closing flushes the buffered bytes, so the contents are on disk before the file is read
    // back.
    file.close();
    QVERIFY(file.setPermissions(permissions));

    BrokerOptions options;
    options.passwordFile = file.fileName();
    // The file wins over the variable even when it holds nothing.
    options.password = QStringLiteral("from the variable");
    const mqtt::BrokerPassword read = mqtt::brokerPassword(options);
    // Comparing with a filled optional tells "" from no password: the empty file must give the
    // first.
    QCOMPARE(read.password, std::optional(password));
    if (warning.isEmpty()) {
        QCOMPARE(read.message, QString());
    } else {
        QVERIFY2(read.message.startsWith(QStringLiteral("warning: ") + file.fileName()),
                 qPrintable(read.message));
        QVERIFY2(read.message.contains(warning), qPrintable(read.message));
    }
}

void TstMqttBrokerOptions::unreadablePasswordFileEndsTheProgram()
{
    BrokerOptions options;
    options.password = QStringLiteral("pw");
    // With no file named, the password already in the options is used and there is nothing to
    // report.
    QCOMPARE(mqtt::brokerPassword(options).password, std::optional(QStringLiteral("pw")));
    QCOMPARE(mqtt::brokerPassword(options).message, QString());

    QTemporaryDir dir;
    options.passwordFile = dir.filePath(QStringLiteral("missing"));
    const mqtt::BrokerPassword missing = mqtt::brokerPassword(options);
    // The options still hold "pw", yet a named file that cannot be read must not fall back to it.
    QCOMPARE(missing.password, std::nullopt);
    QVERIFY2(missing.message.startsWith(
                 QStringLiteral("cannot read the password file %1: ").arg(options.passwordFile)),
             qPrintable(missing.message));
}

QTEST_GUILESS_MAIN(TstMqttBrokerOptions)
#include "tst_mqtt_broker_options.moc"
