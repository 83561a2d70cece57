// SPDX-License-Identifier: MIT
#include "mqtt_common/broker_option_rows.h"

#include <QTest>

namespace mqtt {

void addRefusedBrokerOptionRows()
{
    QTest::newRow("http broker") << "--broker http://localhost"
                                 << "bad --broker 'http://localhost'";
    QTest::newRow("broker without host") << "--broker mqtt://"
                                         << "bad --broker";
    QTest::newRow("broker with a path") << "--broker mqtt://host/x"
                                        << "bad --broker";
    QTest::newRow("broker with a password") << "--broker mqtt://me:secret@host"
                                            << "not in the address";
    QTest::newRow("broker port 0") << "--broker mqtt://host:0"
                                   << "the port is 1 to 65535";
    QTest::newRow("broker port too big") << "--broker mqtt://host:70000"
                                         << "bad --broker";
    QTest::newRow("prefix with a wildcard") << "--topic-prefix relays/#"
                                            << "bad --topic-prefix 'relays/#'";
    QTest::newRow("prefix with an empty level") << "--topic-prefix a//b"
                                                << "it has an empty level";
    QTest::newRow("prefix ending in /") << "--topic-prefix relays/"
                                        << "bad --topic-prefix";
    QTest::newRow("prefix starting with $") << "--topic-prefix $SYS/relays"
                                            << "topics that start with $ are the broker's own";
    QTest::newRow("prefix with + inside a level") << "--topic-prefix a+b"
                                                  << "+ and # are wildcards";
    QTest::newRow("prefix of 201 bytes")
        << "--topic-prefix " + QString(201, u'p') << "it is longer than 200 bytes";
    QTest::newRow("prefix of 101 two-byte letters")
        << "--topic-prefix " + QString(101, QChar(0x00e9)) << "it is longer than 200 bytes";
    QTest::newRow("empty user name") << "--username="
                                     << "--username needs a name, for example --username relays";
    QTest::newRow("password on the command line") << "--username u --password secret"
                                                  << "--password is not taken: others can read "
                                                     "the command line; use --password-file or "
                                                     "RELAY_MQTT_PASSWORD";
    QTest::newRow("password file without user") << "--password-file /tmp/p"
                                                << "a password needs --username";
    QTest::newRow("empty password file") << "--username u --password-file="
                                         << "--password-file needs a file, for example";
    QTest::newRow("ca file for plain mqtt") << "--ca-file /etc/ssl/ca.pem"
                                            << "--ca-file applies only to an mqtts:// broker";
    QTest::newRow("empty ca file") << "--broker mqtts://b.lan --ca-file="
                                   << "--ca-file needs a file, for example";
}

void addReadBrokerOptionTable()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("password");
    QTest::addColumn<BrokerOptions>("expected");
    const BrokerOptions defaults;
    QTest::newRow("nothing takes the defaults") << ""
                                                << "" << defaults;

    BrokerOptions withPort;
    withPort.broker = {QStringLiteral("broker.lan"), 1884, false};
    QTest::newRow("broker with a port") << "--broker mqtt://broker.lan:1884"
                                        << "" << withPort;

    BrokerOptions plain;
    plain.broker = {QStringLiteral("10.0.0.2"), 1883, false};
    QTest::newRow("mqtt takes 1883") << "--broker mqtt://10.0.0.2"
                                     << "" << plain;

    BrokerOptions tlsWithPort;
    tlsWithPort.broker = {QStringLiteral("broker.lan"), 9883, true};
    QTest::newRow("mqtts with a port and a slash") << "--broker mqtts://broker.lan:9883/"
                                                   << "" << tlsWithPort;

    BrokerOptions tls;
    tls.broker = {QStringLiteral("b.lan"), 8883, true};
    tls.caFile = QStringLiteral("/etc/ca.pem");
    QTest::newRow("mqtts takes 8883 and a CA file")
        << "--broker mqtts://b.lan --ca-file /etc/ca.pem"
        << "" << tls;

    BrokerOptions ipv6;
    ipv6.broker = {QStringLiteral("::1"), 1999, false};
    QTest::newRow("IPv6 in brackets") << "--broker mqtt://[::1]:1999"
                                      << "" << ipv6;

    BrokerOptions fromVariable;
    fromVariable.username = QStringLiteral("u");
    fromVariable.password = QStringLiteral("pw");
    QTest::newRow("password from RELAY_MQTT_PASSWORD") << "--username u"
                                                       << "pw" << fromVariable;

    BrokerOptions fromFile;
    fromFile.username = QStringLiteral("u");
    fromFile.passwordFile = QStringLiteral("/run/pw");
    QTest::newRow("a password file wins over RELAY_MQTT_PASSWORD")
        << "--username u --password-file /run/pw"
        << "pw" << fromFile;

    BrokerOptions prefix;
    prefix.topicPrefix = QString(99, u'p') + u'/' + QString(100, u'q');
    QTest::newRow("prefix of 200 bytes") << "--topic-prefix " + prefix.topicPrefix << "" << prefix;

    BrokerOptions waiting;
    waiting.wait = true;
    QTest::newRow("--wait") << "--wait"
                            << "" << waiting;
}

char* toString(const BrokerOptions& options)
{
    return qstrdup(QStringLiteral("%1 prefix %2 user %3 password file %4 password %5 CA %6 "
                                  "wait %7")
                       .arg(options.broker.text() + (options.broker.tls ? " (TLS)" : ""),
                            options.topicPrefix, options.username, options.passwordFile,
                            options.password, options.caFile,
                            options.wait ? QStringLiteral("yes") : QStringLiteral("no"))
                       .toUtf8()
                       .constData());
}

} // namespace mqtt
