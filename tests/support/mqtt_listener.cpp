// SPDX-License-Identifier: MIT
#include "mqtt_listener.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

MqttListener::MqttListener(quint16 port, const QString& user, const QString& password)
{
    mqtt::MosquittoClient::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.clientId = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::Id128);
    settings.username = user;
    settings.password = password;
    // The test's thread blocks between its event loops (a process run to
    // its end, a row after a row): at the programs' 5 s a busy machine has
    // the broker close this observer for silence in the middle of a test.
    settings.keepAliveSeconds = 600;
    client_ = std::make_unique<mqtt::MosquittoClient>(settings);
    connect(client_.get(), &mqtt::MosquittoClient::messageReceived, this,
            [this](const QString& topic, const QByteArray& payload, bool retained) {
                messages_.append(Message{topic, payload, retained});
            });
    connect(client_.get(), &mqtt::MosquittoClient::published, this,
            [this](int id) { acknowledged_.append(id); });
}

bool MqttListener::start(const QString& pattern)
{
    QSignalSpy connected(client_.get(), &mqtt::MosquittoClient::connected);
    if (!client_->connectToBroker())
        return false;
    if (!connected.wait(20000))
        return false;
    QSignalSpy subscribed(client_.get(), &mqtt::MosquittoClient::subscribed);
    // QoS 0, as relay-web observes: a broker as Debian installs it keeps at
    // most 1,000 QoS 1 messages waiting for a client and drops the rest.
    const int id = client_->subscribe(pattern, 0);
    if (id < 0)
        return false;
    return QTest::qWaitFor(
        [&] { return !subscribed.isEmpty() && subscribed.last().at(0).toInt() == id; }, 20000);
}

bool MqttListener::publish(const QString& topic, const QByteArray& payload, bool retain)
{
    const int id = client_->publish(topic, payload, 1, retain);
    if (id < 0)
        return false;
    return QTest::qWaitFor([&] { return acknowledged_.contains(id); }, 20000);
}

QList<QByteArray> MqttListener::payloads(const QString& topic) const
{
    QList<QByteArray> found;
    for (const Message& message : messages_) {
        if (message.topic == topic)
            found << message.payload;
    }
    return found;
}

bool MqttListener::waitFor(const QString& topic, const QByteArray& payload, int timeoutMs)
{
    return QTest::qWaitFor([&] { return payloads(topic).contains(payload); }, timeoutMs);
}
