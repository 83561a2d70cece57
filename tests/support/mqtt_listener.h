// SPDX-License-Identifier: MIT
#pragma once

#include "mqtt_common/mosquitto_client.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

// A test's own MQTT client: subscribes, remembers every message that comes,
// publishes on the test's behalf.
class MqttListener : public QObject
{
    Q_OBJECT

  public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };

    explicit MqttListener(quint16 port, const QString& user = {}, const QString& password = {});

    // Connects and subscribes to pattern; true once the broker confirmed both.
    bool start(const QString& pattern = QStringLiteral("#"));
    // Publishes and waits until the broker has it.
    bool publish(const QString& topic, const QByteArray& payload, bool retain = false);

    const QList<Message>& messages() const { return messages_; }
    // Payloads seen on topic, in order.
    QList<QByteArray> payloads(const QString& topic) const;
    // Waits until a message with this payload has arrived on topic.
    bool waitFor(const QString& topic, const QByteArray& payload, int timeoutMs = 20000);
    void clear() { messages_.clear(); }
    mqtt::MosquittoClient& client() { return *client_; }

  private:
    std::unique_ptr<mqtt::MosquittoClient> client_;
    QList<Message> messages_;
    QList<int> acknowledged_;
};
