// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

namespace mqtt {

// One connection to a broker through libmosquitto, driven by the Qt event
// loop of the thread that owns it: the client's socket sits under two
// QSocketNotifiers and a timer does libmosquitto's keep-alive work, so every
// callback, and every signal here, comes on that thread with no locking.
class MosquittoClient : public QObject
{
    Q_OBJECT

  public:
    struct Settings
    {
        QString host = QStringLiteral("localhost");
        quint16 port = 1883;
        bool tls = false;
        // Certificate authorities for TLS; the system's when empty.
        QString caFile;
        QString clientId;
        QString username;
        QString password;
        // Published by the broker when the connection dies without a goodbye.
        QString willTopic;
        QByteArray willPayload;
        // The broker ends a connection silent for one and a half times this,
        // and Mosquitto 2.0 looks for such connections only every 5 s: a
        // frozen bridge's will ("offline") is out within about 13 s.
        int keepAliveSeconds = 5;
    };

    explicit MosquittoClient(const Settings& settings, QObject* parent = nullptr);
    ~MosquittoClient() override;

    // Starts connecting; connected() or disconnected() follows. False, with
    // errorString, when the attempt fails at once (no such host).
    bool connectToBroker();
    // Sends the broker a goodbye (so it keeps the will to itself) and closes.
    void disconnectFromBroker();
    bool isConnected() const { return connected_; }

    // The message id, or -1 with errorString when it could not be queued.
    int publish(const QString& topic, const QByteArray& payload, int qos, bool retain);
    int subscribe(const QString& pattern, int qos);
    int unsubscribe(const QString& pattern);
    // True once nothing published is waiting for the broker's acknowledgement.
    bool allPublished() const { return unacknowledged_.isEmpty(); }

    QString errorString() const { return error_; }
    // Why the client could not be made or set up (it then never connects);
    // empty when it was.
    QString setupError() const { return setupError_; }
    // Whether the last failure was in TLS: a certificate not trusted, a
    // name that does not match, a CA file that cannot be read.
    bool failedInTls() const { return failedInTls_; }

  Q_SIGNALS:
    void connected();
    // The broker answered the connection with a refusal (bad password...).
    void refused(const QString& reason);
    // The connection ended or could not be made; reason is empty after disconnectFromBroker.
    void disconnected(const QString& reason);
    // The broker ended the connection because another client connected
    // with the same client id (MQTT 5's "session taken over").
    void sessionTakenOver();
    void messageReceived(const QString& topic, const QByteArray& payload, bool retained);
    void subscribed(int messageId);
    void published(int messageId);

  private:
    static void onConnect(mosquitto*, void* self, int code, int flags, const mosquitto_property*);
    static void onDisconnect(mosquitto*, void* self, int code, const mosquitto_property*);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void onSubscribe(mosquitto*, void* self, int messageId, int count, const int* granted);
    static void onPublish(mosquitto*, void* self, int messageId);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    // libmosquitto may close or replace its socket in any call; notifiers
    // follow it, and writing is watched only while something waits to go.
    void watchSocket();
    void dropNotifiers();
    void readWaiting();
    void handleResult(int result);
    void later(std::function<void()> emission);
    QString describe(int result) const;

    Settings settings_;
    mosquitto* client_ = nullptr;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    QTimer misc_;
    int watchedSocket_ = -1;
    bool connected_ = false;
    // Whether the end of the current connection attempt has been told.
    bool lossReported_ = true;
    QSet<int> unacknowledged_;
    int lastErrno_ = 0;
    // What OpenSSL said last, through libmosquitto's log: why a handshake failed.
    QString lastTlsError_;
    QString tlsSetupError_;
    // Why the client could not be made or set up; it then never connects.
    QString setupError_;
    bool failedInTls_ = false;
    QString error_;
};

} // namespace mqtt
