// SPDX-License-Identifier: MIT
#include "mqtt_common/broker_option_rows.h"
#include "web/options.h"
#include "web/password_rule.h"
#include "web/users.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using cli::UsageError;
using web::Options;

namespace {

// Parses a command line written as one string. It is split at spaces without regard to quotes, so
// no argument can contain a space, and an empty string means no arguments. The program name goes
// first because the parser expects a full argument list. The password travels beside the words,
// since the command line itself may not carry one.
cli::Parsed<Options> parsed(const QString& arguments, const QString& password = {})
{
    QStringList words = arguments.split(u' ', Qt::SkipEmptyParts);
    words.prepend(QStringLiteral("relay-web"));
    return web::optionsFromArguments(words, password);
}

} // namespace

class TstWebOptions : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void defaultsServeLoopback();
    void listenAddressIsRead_data();
    void listenAddressIsRead();
    void brokerOptionsAreRead_data();
    void brokerOptionsAreRead();
    void badLineIsRefusedWithReason_data();
    void badLineIsRefusedWithReason();
    void helpAndVersionNeedNothingElse();
    void otherMachinesWithoutTlsAreWarnedOnce_data();
    void otherMachinesWithoutTlsAreWarnedOnce();
    void userActionsNeedTheUsersFile();
    void storedPasswordIsSaltedHash();
    void newPasswordNeedsEightCharacters_data();
    void newPasswordNeedsEightCharacters();
    void loginIsChecked_data();
    void loginIsChecked();
    void usersFileIsReadAndWritten();
    void basicHeaderIsRead_data();
    void basicHeaderIsRead();
};

void TstWebOptions::defaultsServeLoopback()
{
    const auto result = parsed(QString(), QStringLiteral("ignored without a user"));
    // QVERIFY ends the test here if the alternative is wrong, before a later std::get could throw.
    // The same guard stands before the other std::get calls on parsed options.
    QVERIFY(std::holds_alternative<UsageError>(result)); // a password needs --username
    const auto plain = parsed(QString());
    QVERIFY(std::holds_alternative<Options>(plain));
    const Options& options = std::get<Options>(plain);
    QCOMPARE(options.action, web::Action::Run);
    // Loopback is the one default that works without a users file: addresses other machines can
    // reach are refused unless --users is given.
    QCOMPARE(options.listenAddress, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(options.listenPort, quint16(8080));
    QCOMPARE(options.broker.text(), QStringLiteral("mqtt://localhost:1883"));
    QCOMPARE(options.topicPrefix, QStringLiteral("relays"));
    QVERIFY(options.usersFile.isEmpty());
    QVERIFY(!options.wait);
    QVERIFY(options.serverNames.isEmpty());
    // The port is passed apart from the options, because theirs may be 0 when the system is to
    // pick a free one.
    QCOMPARE(web::pageUrl(options, 8080), QStringLiteral("http://127.0.0.1:8080/"));
    // The option may be repeated, and the names keep the order in which they were given.
    const auto named =
        parsed(QStringLiteral("--server-name relays.lan --server-name pi-4.example.org"));
    QVERIFY(std::holds_alternative<Options>(named));
    QCOMPARE(std::get<Options>(named).serverNames, (QStringList{"relays.lan", "pi-4.example.org"}));
}

// Port -1 marks a text that must be refused; the address column is then unused. It cannot clash
// with a real row, since real ports start at 0.
void TstWebOptions::listenAddressIsRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::newRow("IPv4") << "192.168.1.5:80"
                          << "192.168.1.5" << 80;
    // localhost is taken as a fixed word for 127.0.0.1. Other names are refused, as the relays.lan
    // row shows.
    QTest::newRow("localhost") << "localhost:8081"
                               << "127.0.0.1" << 8081;
    QTest::newRow("any IPv6 in brackets") << "[::]:8080"
                                          << "::" << 8080;
    QTest::newRow("port 0 takes a free one") << "127.0.0.1:0"
                                             << "127.0.0.1" << 0;
    QTest::newRow("no port") << "127.0.0.1"
                             << "" << -1;
    QTest::newRow("a name") << "relays.lan:80"
                            << "" << -1;
    // Without brackets the text is ambiguous: ::1:80 is also a complete IPv6 address in which 80
    // is the last group.
    QTest::newRow("IPv6 without brackets") << "::1:80"
                                           << "" << -1;
    // One above the largest 16-bit value. If it wrapped round it would become 0, which asks for
    // any free port.
    QTest::newRow("port 65536") << "127.0.0.1:65536"
                                << "" << -1;
    // A sign is refused even though the number behind it is in range.
    QTest::newRow("port +80") << "127.0.0.1:+80"
                              << "" << -1;
}

void TstWebOptions::listenAddressIsRead()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(int, port);
    // The variant holds either the address and port or the text of the refusal.
    const auto listen = web::listenAddress(text);
    if (port < 0) {
        QVERIFY(std::holds_alternative<QString>(listen));
        // The refusal must quote the argument just as it was typed, so the user can find it on the
        // line.
        QVERIFY2(
            std::get<QString>(listen).startsWith(QStringLiteral("bad --listen '") + text + u'\''),
            qPrintable(std::get<QString>(listen)));
        return;
    }
    QVERIFY(!std::holds_alternative<QString>(listen));
    const auto& [host, number] = std::get<std::pair<QHostAddress, quint16>>(listen);
    QCOMPARE(host, QHostAddress(address));
    // The port is widened to int because QCOMPARE wants both sides to have the same type.
    QCOMPARE(int(number), port);
}

void TstWebOptions::brokerOptionsAreRead_data()
{
    // The rows come from the shared broker option helpers, and the check below reads the columns
    // this call sets up, so the two calls belong together.
    mqtt::addReadBrokerOptionTable();
}

void TstWebOptions::brokerOptionsAreRead()
{
    // The shared check knows nothing of this program's options. It gets the type as a template
    // argument and this function to parse a row with.
    mqtt::checkReadBrokerOptionRow<Options>([](const QString& arguments, const QString& password) {
        return parsed(arguments, password);
    });
}

// The reason need only be a part of the message, so a row may give the whole sentence or just the
// words that tell it from other refusals.
void TstWebOptions::badLineIsRefusedWithReason_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("all addresses without users")
        << "--listen 0.0.0.0:8080"
        << "--listen 0.0.0.0:8080 lets other machines switch the relays: give --users FILE";
    QTest::newRow("a LAN address without users") << "--listen 192.168.1.5:80"
                                                 << "give --users FILE";
    QTest::newRow("certificate without key") << "--tls-cert c.pem"
                                             << "HTTPS needs both --tls-cert and --tls-key";
    QTest::newRow("key without certificate") << "--tls-key k.pem"
                                             << "needs both";
    QTest::newRow("bad prefix") << "--topic-prefix relays/+"
                                << "bad --topic-prefix";
    QTest::newRow("bad broker") << "--broker http://x"
                                << "bad --broker";
    // Arguments can commonly be seen in the process list by other users of the machine, so a
    // password there is refused even when a user name comes with it.
    QTest::newRow("password on the line") << "--username u --password x"
                                          << "--password is not taken";
    QTest::newRow("add user without users file") << "--add-user alice"
                                                 << "--add-user needs --users FILE";
    // An equals sign with nothing after it does set the option, but to an empty value. That must
    // count as no file at all.
    QTest::newRow("remove user with an empty users file")
        << "--users= --remove-user alice"
        << "--remove-user needs --users FILE, for example --users /etc/relay-web/users "
           "--remove-user alice";
    QTest::newRow("empty users file")
        << "--users="
        << "--users needs a file, for example --users /etc/relay-web/users";
    // The colon parts the fields of the users file and also name from password in a Basic header,
    // so a name cannot contain one.
    QTest::newRow("user name with a colon") << "--users u --add-user a:b"
                                            << "bad --add-user 'a:b': use 1 to 64 letters";
    QTest::newRow("add and remove") << "--users u --add-user a --remove-user b"
                                    << "--add-user and --remove-user cannot be used together";
    // A server name is a bare host name; the port belongs to --listen.
    QTest::newRow("server name with a port") << "--server-name relays.lan:8080"
                                             << "bad --server-name 'relays.lan:8080': use a DNS "
                                                "name such as relays.lan";
    QTest::newRow("server name with a slash") << "--server-name evil/x"
                                              << "bad --server-name 'evil/x'";
    QTest::newRow("stray word") << "serve"
                                << "unexpected argument 'serve'";
    QTest::newRow("unknown option") << "--port 80"
                                    << "unknown option 'port'";
    // These shared rows fill the same two columns, so they can be added only after both columns
    // are declared.
    mqtt::addRefusedBrokerOptionRows();
}

void TstWebOptions::badLineIsRefusedWithReason()
{
    QFETCH(QString, arguments);
    QFETCH(QString, reason);
    const auto result = parsed(arguments);
    QVERIFY(std::holds_alternative<UsageError>(result));
    const QString message = std::get<UsageError>(result).message;
    QVERIFY2(message.contains(reason), qPrintable(message));
    // The refusal has to stay on one line, whatever the argument was.
    QVERIFY(!message.contains(u'\n'));
}

void TstWebOptions::helpAndVersionNeedNothingElse()
{
    // Name and version are set for the whole process, so they stay in place for the slots that run
    // after this one. The version comes from a build macro, which spares this test an edit at each
    // release.
    QCoreApplication::setApplicationName(QStringLiteral("relay-web"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAY_VERSION));
    // "nowhere" would be refused as a listen address, so getting the text shows that help is
    // answered before the other options are judged.
    const auto help = parsed(QStringLiteral("--help --listen nowhere"));
    QVERIFY(std::holds_alternative<cli::Information>(help));
    const QString text = std::get<cli::Information>(help).text;
    QVERIFY2(text.startsWith(QStringLiteral("Usage: relay-web [options]")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("  PUT /api/boards/ID/relays/N  ON or OFF switches "
                                         "channel N (1-16)\n")));
    QVERIFY(text.contains(QStringLiteral("Keep trying a broker that cannot be reached")));
    // Help must not offer an option that is refused on the line. The blank at the end of the
    // search keeps longer option names with the same beginning from matching.
    QVERIFY(!text.contains(QStringLiteral("--password ")));

    const auto version = parsed(QStringLiteral("-V"));
    QVERIFY(std::holds_alternative<cli::Information>(version));
    QCOMPARE(std::get<cli::Information>(version).text, QStringLiteral("relay-web " RELAY_VERSION));
}

void TstWebOptions::otherMachinesWithoutTlsAreWarnedOnce_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("warned");
    QTest::newRow("loopback") << "" << false;
    QTest::newRow("IPv6 loopback") << "--listen [::1]:8080" << false;
    // None of the files u, c and k is created by this test, so parsing has to accept their names
    // without opening them.
    QTest::newRow("LAN with users") << "--listen 192.168.1.5:80 --users u" << true;
    // With certificate and key the page is served over HTTPS, so the same kind of address brings
    // no warning.
    QTest::newRow("LAN with users and TLS")
        << "--listen 192.168.1.5:443 --users u --tls-cert c --tls-key k" << false;
}

void TstWebOptions::otherMachinesWithoutTlsAreWarnedOnce()
{
    QFETCH(QString, arguments);
    QFETCH(bool, warned);
    const auto result = parsed(arguments);
    QVERIFY(std::holds_alternative<Options>(result));
    const auto warning = web::plainTextWarning(std::get<Options>(result));
    QCOMPARE(warning.has_value(), warned);
    // The expected text holds the address and port of the one row that warns. Another warned row
    // with a different address would need its own text.
    if (warning)
        QCOMPARE(*warning, QStringLiteral("serving http://192.168.1.5:80/ without TLS: passwords "
                                          "cross the network readable; give --tls-cert and "
                                          "--tls-key"));
}

void TstWebOptions::userActionsNeedTheUsersFile()
{
    // Adding a user is an action of its own: the name goes into user and the file into usersFile,
    // while a plain line leaves the action at Run.
    const auto adding = parsed(QStringLiteral("--users /etc/relay-web/users --add-user alice"));
    QVERIFY(std::holds_alternative<Options>(adding));
    QCOMPARE(std::get<Options>(adding).action, web::Action::AddUser);
    QCOMPARE(std::get<Options>(adding).user, QStringLiteral("alice"));
    QCOMPARE(std::get<Options>(adding).usersFile, QStringLiteral("/etc/relay-web/users"));
    // The order of the two options does not matter, and @ is allowed in a name.
    const auto removing = parsed(QStringLiteral("--remove-user bob@lab --users u"));
    QVERIFY(std::holds_alternative<Options>(removing));
    QCOMPARE(std::get<Options>(removing).action, web::Action::RemoveUser);
}

void TstWebOptions::storedPasswordIsSaltedHash()
{
    // The same password is stored twice on purpose. Each call draws its own salt, so equal
    // passwords cannot be recognised by equal hashes.
    const web::StoredPassword first = web::storedPassword("secret");
    const web::StoredPassword second = web::storedPassword("secret");
    QCOMPARE(first.iterations, web::kPasswordIterations);
    // 32 bytes is the full length of a SHA-256 result. Sizes are compared, since salt and hash
    // differ from run to run.
    QCOMPARE(first.hash.size(), 32);
    QCOMPARE(first.salt.size(), 16);
    QVERIFY(first.salt != second.salt);
    QVERIFY(first.hash != second.hash);
    // Hashing again with the stored salt and count must give the stored hash; checking a login
    // depends on this.
    QCOMPARE(web::passwordHash("secret", first.salt, first.iterations), first.hash);
    // RFC 7914's PBKDF2-HMAC-SHA256 test vector.
    QCOMPARE(web::passwordHash("passwd", "salt", 1).toHex().left(32),
             QByteArray("55ac046e56e3089fec1691c22544b605"));
}

void TstWebOptions::newPasswordNeedsEightCharacters_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("refusal");
    // The empty password has a reason of its own instead of "has 0 characters".
    QTest::newRow("empty") << ""
                           << "an empty password is refused";
    QTest::newRow("seven characters") << "secret7"
                                      << "the password has 7 characters; give at least 8";
    QTest::newRow("eight characters") << "secret78"
                                      << "";
    QTest::newRow("eight Han characters, 24 bytes") << QString::fromUtf8("继电器面板密码长") << "";
    // Seven characters of three bytes make 21, so a count of UTF-8 bytes would let this one pass.
    // The minimum is meant in characters.
    QTest::newRow("seven Han characters count as seven, not 21 bytes")
        << QString::fromUtf8("继电器面板密码") << "the password has 7 characters; give at least 8";
    // Each of these takes two UTF-16 units, so QString::size() would say 14. The count has to go
    // by code points.
    QTest::newRow("seven emoji count as seven, not 14 UTF-16 units")
        << QString::fromUtf8("😀😀😀😀😀😀😀") << "the password has 7 characters; give at least 8";
}

void TstWebOptions::newPasswordNeedsEightCharacters()
{
    QFETCH(QString, password);
    QFETCH(QString, refusal);
    // An accepted password gives no refusal, and value_or turns that into the empty text the table
    // uses for it.
    QCOMPARE(web::newPasswordRefusal(password).value_or(QString()), refusal);
}

// The stored passwords are "wonder land" for alice and "builder" for bob; the rows vary name and
// password around these.
void TstWebOptions::loginIsChecked_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("passes");
    QTest::newRow("right") << "alice"
                           << "wonder land" << true;
    QTest::newRow("wrong password") << "alice"
                                    << "wonder lane" << false;
    // The password is right for alice but given under bob's name. It must be compared with the
    // entry of the named user and no other.
    QTest::newRow("password of another") << "bob"
                                         << "wonder land" << false;
    QTest::newRow("unknown user") << "carol"
                                  << "wonder land" << false;
    QTest::newRow("empty password") << "alice"
                                    << "" << false;
}

void TstWebOptions::loginIsChecked()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, passes);
    // The table is built again for each row, with the full iteration count for both users, so more
    // rows make the test noticeably slower.
    web::Users users;
    users.set(QStringLiteral("alice"), web::storedPassword("wonder land"));
    users.set(QStringLiteral("bob"), web::storedPassword("builder"));
    QCOMPARE(users.verify(name, password.toUtf8()), passes);
}

void TstWebOptions::usersFileIsReadAndWritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("users"));
    web::Users users;
    users.set(QStringLiteral("alice"), web::storedPassword("s3cret"));
    // The function returns an error text or nothing, so nullopt means the file was written.
    QCOMPARE(web::writeUsersFile(path, users), std::nullopt);
    // The file must be open to its owner alone, with nothing for group or others. Qt reports the
    // rights of the owner and of the current user separately; the test made the file, so both
    // pairs appear.
    QCOMPARE(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadUser | QFileDevice::WriteUser);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The iteration count is part of each entry, so an entry can be checked later even if the
    // default changes. It is spelled out here, so a new kPasswordIterations means a new expected
    // text.
    QVERIFY2(text.startsWith("alice:pbkdf2-sha256:100000:"), text.constData());
    QVERIFY(!text.contains("s3cret"));
    const auto read = web::readUsersFile(path);
    QVERIFY(std::holds_alternative<web::Users>(read));
    // The full way round: a password set before writing still passes after reading, using only
    // what the file holds.
    QVERIFY(std::get<web::Users>(read).verify(QStringLiteral("alice"), "s3cret"));

    // One bad entry refuses the whole text: the result is the message, not a table without that
    // user.
    const auto broken = web::Users::fromText("alice:pbkdf2-sha256:1:c2FsdA==:c2hvcnQ=\n");
    QCOMPARE(std::get<QString>(broken),
             QStringLiteral("line 1 is not name:pbkdf2-sha256:iterations:salt:hash"));
    const auto md5 = web::Users::fromText("# users\n\nbob:md5:1:c2FsdA==:aGFzaA==\n");
    QCOMPARE(std::get<QString>(md5),
             QStringLiteral("line 3 is not name:pbkdf2-sha256:iterations:salt:hash"));
}

void TstWebOptions::basicHeaderIsRead_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    // The split is at the first colon: "alice:a:b" gives the name "alice" and the password "a:b".
    QTest::newRow("alice") << "Basic " + QByteArray("alice:a:b").toBase64() << "alice"
                           << "a:b";
    // HTTP scheme names are compared without regard to case, so "basic" must work as well.
    QTest::newRow("lower-case scheme") << "basic " + QByteArray("u:p").toBase64() << "u"
                                       << "p";
    QTest::newRow("UTF-8 password")
        << "Basic " + QStringLiteral("u:密码").toUtf8().toBase64() << "u" << QStringLiteral("密码");
    // An empty name in this table means that the header gives no credentials at all, not that it
    // names an empty user.
    QTest::newRow("no colon") << "Basic " + QByteArray("alice").toBase64() << ""
                              << "";
    QTest::newRow("not base64") << QByteArray("Basic !!!") << ""
                                << "";
    QTest::newRow("Bearer") << QByteArray("Bearer abc") << ""
                            << "";
    QTest::newRow("nothing") << QByteArray() << ""
                             << "";
}

void TstWebOptions::basicHeaderIsRead()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, name);
    QFETCH(QString, password);
    const auto credentials = web::basicCredentials(header);
    // Whether credentials are expected is read off the name column, so this table cannot describe
    // a valid header with an empty name.
    QCOMPARE(credentials.has_value(), !name.isEmpty());
    if (credentials) {
        QCOMPARE(credentials->first, name);
        // The password is kept as bytes, the form in which verify() takes it, so the expected text
        // is encoded before comparing.
        QCOMPARE(credentials->second, password.toUtf8());
    }
}

QTEST_GUILESS_MAIN(TstWebOptions)
#include "tst_web_options.moc"
