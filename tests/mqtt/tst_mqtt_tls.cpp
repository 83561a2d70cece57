// SPDX-License-Identifier: MIT
#include "bridge_process.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_listener.h"
#include "support/simulated_board.h"
#include "support/test_certificates.h"

#include <QTemporaryDir>
#include <QTest>

// relay-mqtt on a broker that speaks TLS (mqtts://), with certificates made
// for the test: the board answers through it, and a certificate the bridge
// must not trust ends it at once with one line that says what to check.
class TstMqttTls : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void switchOverTls();
    void untrustedBrokerEndsWithReason_data();
    void untrustedBrokerEndsWithReason();
};

namespace {

// A broker with a TLS listener whose certificate, for brokerName, is signed by the authority
// "ca" (a second authority, "other", signs nothing), and the simulated board behind a link of
// the test's own, so the port's lock file is the test's own too.
struct TlsRig
{
    TestCertificates certificates;
    MosquittoBroker broker;
    QTemporaryDir boardDir;
    QString boardPort = boardDir.filePath(QStringLiteral("board"));
    SimulatedBoard board;

    // What went wrong, or an empty text when the broker and the board are up.
    QString start(const QString& brokerName)
    {
        if (!certificates.makeAuthority(QStringLiteral("ca")) ||
            !certificates.makeAuthority(QStringLiteral("other")) ||
            !certificates.makeServer(QStringLiteral("broker"), QStringLiteral("ca"), brokerName))
            return certificates.errorString();
        if (!broker.startWithTls(certificates.certificate(QStringLiteral("broker")),
                                 certificates.key(QStringLiteral("broker"))))
            return broker.errorString();
        if (!board.start({QStringLiteral("--link"), boardPort}))
            return board.errorString();
        return {};
    }
};

} // namespace

void TstMqttTls::switchOverTls()
{
    TlsRig rig;
    const QString failure = rig.start(QStringLiteral("IP:127.0.0.1"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The test's own client listens on the broker's plain loopback listener.
    MqttListener listener(rig.broker.port());
    QVERIFY(listener.start(QStringLiteral("relays/#")));

    BridgeProcess bridge(
        {QStringLiteral("--port"), rig.boardPort, QStringLiteral("--broker"), rig.broker.tlsUrl(),
         QStringLiteral("--ca-file"), rig.certificates.certificate(QStringLiteral("ca")),
         QStringLiteral("--board-id"), QStringLiteral("tls"), QStringLiteral("--no-discovery")});
    QVERIFY2(listener.waitFor(QStringLiteral("relays/tls/availability"), "online"),
             qPrintable(bridge.log()));
    QVERIFY(listener.publish(QStringLiteral("relays/tls/9/set"), "ON"));
    QVERIFY2(
        rig.board.waitForLine(QStringLiteral("AA AA 09 AA A3  accepted"), BridgeProcess::kWaitMs),
        qPrintable(rig.board.lines().join(u'\n')));
    QVERIFY(listener.waitFor(QStringLiteral("relays/tls/9/state"), "ON"));
}

void TstMqttTls::untrustedBrokerEndsWithReason_data()
{
    QTest::addColumn<QString>("brokerName");
    QTest::addColumn<QString>("trusted");
    QTest::addColumn<QString>("reason");
    QTest::newRow("certificate signed by another authority")
        << "IP:127.0.0.1"
        << "other"
        << "TLS error: certificate verify failed";
    QTest::newRow("certificate for another name") << "DNS:elsewhere.invalid"
                                                  << "ca"
                                                  << "TLS error: certificate verify failed";
    QTest::newRow("no such CA file") << "IP:127.0.0.1"
                                     << "missing"
                                     << "cannot read the CA file";
}

void TstMqttTls::untrustedBrokerEndsWithReason()
{
    QFETCH(QString, brokerName);
    QFETCH(QString, trusted);
    QFETCH(QString, reason);
    TlsRig rig;
    const QString failure = rig.start(brokerName);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    BridgeProcess bridge({QStringLiteral("--port"), rig.boardPort, QStringLiteral("--broker"),
                          rig.broker.tlsUrl(), QStringLiteral("--ca-file"),
                          rig.certificates.certificate(trusted), QStringLiteral("--board-id"),
                          QStringLiteral("tls")});
    QCOMPARE(bridge.finish(), 1);
    const QStringList lines = bridge.log().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("relay-mqtt: cannot reach the broker ") +
                                      rig.broker.tlsUrl() + QStringLiteral(": ") + reason),
             qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(QStringLiteral("Check that --ca-file holds the authority")),
             qPrintable(lines.first()));
    // Nothing reached the board.
    QCOMPARE(rig.board.lines().filter(QStringLiteral("accepted")), QStringList());
}

QTEST_GUILESS_MAIN(TstMqttTls)
#include "tst_mqtt_tls.moc"
