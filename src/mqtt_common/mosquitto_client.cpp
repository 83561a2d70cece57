// SPDX-License-Identifier: MIT
#include "mqtt_common/mosquitto_client.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <sys/ioctl.h>

namespace mqtt {
namespace {

// libmosquitto wants one initialisation per process before any client.
// Packets read per socket notification: whatever is waiting, up to this
// many. libmosquitto reads one packet a call, and a loop that turns slowly
// (a test waiting in steps) would otherwise take a burst one packet a turn.
constexpr int kPacketsPerTurn = 64;

int initialiseLibrary()
{
    static const int initialised = mosquitto_lib_init();
    return initialised;
}

// MQTT 5 refuses a connection with reason codes of its own; the common ones
// are told in the words MQTT 3.1.1's return codes have, which users know.
QString refusalText(int code)
{
    int v311 = -1;
    switch (code) {
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION:
        v311 = 1;
        break;
    case MQTT_RC_CLIENTID_NOT_VALID:
        v311 = 2;
        break;
    case MQTT_RC_SERVER_UNAVAILABLE:
        v311 = 3;
        break;
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
        v311 = 4;
        break;
    case MQTT_RC_NOT_AUTHORIZED:
        v311 = 5;
        break;
    default:
        break;
    }
    if (v311 < 0 && code < 128)
        v311 = code;
    return QString::fromUtf8(v311 >= 0 ? mosquitto_connack_string(v311)
                                       : mosquitto_reason_string(code));
}

} // namespace

MosquittoClient::MosquittoClient(const Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings)
{
    if (const int result = initialiseLibrary(); result != MOSQ_ERR_SUCCESS) {
        setupError_ = QStringLiteral("cannot start libmosquitto: %1")
                          .arg(QString::fromUtf8(mosquitto_strerror(result)));
        return;
    }
    const QByteArray id = settings_.clientId.toUtf8();
    errno = 0;
    client_ = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    if (!client_) {
        setupError_ = QStringLiteral("cannot make an MQTT client: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : ENOMEM)));
        return;
    }
    // MQTT 5, so that a broker can say why it ends a connection: another
    // client that took over this client id is told apart from a lost line.
    const auto setUp = [this](int result, const char* what) {
        if (result != MOSQ_ERR_SUCCESS && setupError_.isEmpty())
            setupError_ =
                QStringLiteral("cannot set up the MQTT client (%1): %2")
                    .arg(QLatin1String(what), QString::fromUtf8(mosquitto_strerror(result)));
    };
    setUp(mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5),
          "protocol version");
    // Our packets are small and each one is awaited: with Nagle's algorithm
    // a state or a command waits for the broker's delayed acknowledgement
    // of the one before, some 40 ms each time.
    setUp(mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1), "TCP_NODELAY");
    mosquitto_connect_v5_callback_set(client_, &MosquittoClient::onConnect);
    mosquitto_disconnect_v5_callback_set(client_, &MosquittoClient::onDisconnect);
    mosquitto_message_callback_set(client_, &MosquittoClient::onMessage);
    mosquitto_subscribe_callback_set(client_, &MosquittoClient::onSubscribe);
    mosquitto_publish_callback_set(client_, &MosquittoClient::onPublish);
    mosquitto_log_callback_set(client_, &MosquittoClient::onLog);
    if (!settings_.username.isEmpty()) {
        const QByteArray password = settings_.password.toUtf8();
        setUp(mosquitto_username_pw_set(client_, settings_.username.toUtf8().constData(),
                                        password.isEmpty() ? nullptr : password.constData()),
              "user name");
    }
    if (!settings_.willTopic.isEmpty())
        setUp(mosquitto_will_set(client_, settings_.willTopic.toUtf8().constData(),
                                 static_cast<int>(settings_.willPayload.size()),
                                 settings_.willPayload.constData(), 1, true),
              "last will");
    if (settings_.tls) {
        const QByteArray caFile = settings_.caFile.toLocal8Bit();
        // Refused at once when the CA file cannot be read; told at connect.
        const int result = mosquitto_tls_set(
            client_, caFile.isEmpty() ? nullptr : caFile.constData(),
            caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (result != MOSQ_ERR_SUCCESS)
            tlsSetupError_ = QStringLiteral("cannot read the CA file %1").arg(settings_.caFile);
    }
    // Keep-alive pings and resends happen in loop_misc; once a second is
    // plenty for keep-alives counted in tens of seconds.
    misc_.setInterval(1000);
    connect(&misc_, &QTimer::timeout, this, [this] { handleResult(mosquitto_loop_misc(client_)); });
}

MosquittoClient::~MosquittoClient()
{
    dropNotifiers();
    if (client_)
        mosquitto_destroy(client_);
}

bool MosquittoClient::connectToBroker()
{
    dropNotifiers();
    failedInTls_ = false;
    lastTlsError_.clear();
    if (!setupError_.isEmpty()) {
        error_ = setupError_;
        return false;
    }
    if (!tlsSetupError_.isEmpty()) {
        failedInTls_ = true;
        error_ = tlsSetupError_;
        return false;
    }
    errno = 0;
    const QByteArray host = settings_.host.toUtf8();
    const int result = mosquitto_connect_async(client_, host.constData(), settings_.port,
                                               settings_.keepAliveSeconds);
    if (result != MOSQ_ERR_SUCCESS) {
        lastErrno_ = errno;
        failedInTls_ = result == MOSQ_ERR_TLS;
        error_ = describe(result);
        return false;
    }
    lossReported_ = false;
    misc_.start();
    watchSocket();
    return true;
}

void MosquittoClient::disconnectFromBroker()
{
    // Whatever follows is the goodbye, not a loss.
    lossReported_ = true;
    if (!client_)
        return;
    mosquitto_disconnect(client_);
    // The goodbye is written at once; what libmosquitto still holds is flushed here.
    handleResult(mosquitto_loop_write(client_, 1));
    connected_ = false;
    misc_.stop();
    dropNotifiers();
}

int MosquittoClient::publish(const QString& topic, const QByteArray& payload, int qos, bool retain)
{
    if (!client_) {
        error_ = setupError_;
        return -1;
    }
    int id = -1;
    const int result =
        mosquitto_publish(client_, &id, topic.toUtf8().constData(),
                          static_cast<int>(payload.size()), payload.constData(), qos, retain);
    if (result != MOSQ_ERR_SUCCESS) {
        error_ = describe(result);
        return -1;
    }
    if (qos > 0)
        unacknowledged_.insert(id);
    watchSocket();
    return id;
}

int MosquittoClient::subscribe(const QString& pattern, int qos)
{
    if (!client_) {
        error_ = setupError_;
        return -1;
    }
    int id = -1;
    const int result = mosquitto_subscribe(client_, &id, pattern.toUtf8().constData(), qos);
    if (result != MOSQ_ERR_SUCCESS) {
        error_ = describe(result);
        return -1;
    }
    watchSocket();
    return id;
}

int MosquittoClient::unsubscribe(const QString& pattern)
{
    if (!client_) {
        error_ = setupError_;
        return -1;
    }
    int id = -1;
    const int result = mosquitto_unsubscribe(client_, &id, pattern.toUtf8().constData());
    if (result != MOSQ_ERR_SUCCESS) {
        error_ = describe(result);
        return -1;
    }
    watchSocket();
    return id;
}

void MosquittoClient::watchSocket()
{
    if (!client_)
        return;
    const int socket = mosquitto_socket(client_);
    if (socket != watchedSocket_) {
        dropNotifiers();
        if (socket < 0)
            return;
        watchedSocket_ = socket;
        readNotifier_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        connect(readNotifier_.get(), &QSocketNotifier::activated, this, [this] { readWaiting(); });
        writeNotifier_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
        connect(writeNotifier_.get(), &QSocketNotifier::activated, this,
                [this] { handleResult(mosquitto_loop_write(client_, kPacketsPerTurn)); });
    }
    if (writeNotifier_)
        writeNotifier_->setEnabled(mosquitto_want_write(client_));
}

void MosquittoClient::readWaiting()
{
    for (int i = 0; i < kPacketsPerTurn; ++i) {
        const int result = mosquitto_loop_read(client_, 1);
        const int socket = mosquitto_socket(client_);
        int waiting = 0;
        if (result != MOSQ_ERR_SUCCESS || socket < 0 || ::ioctl(socket, FIONREAD, &waiting) != 0 ||
            waiting == 0) {
            handleResult(result);
            return;
        }
    }
    handleResult(MOSQ_ERR_SUCCESS);
}

void MosquittoClient::dropNotifiers()
{
    // This may run inside a notifier's own activation: let the loop delete it.
    for (auto* notifier : {&readNotifier_, &writeNotifier_}) {
        if (!*notifier)
            continue;
        (*notifier)->setEnabled(false);
        notifier->release()->deleteLater();
    }
    watchedSocket_ = -1;
}

void MosquittoClient::handleResult(int result)
{
    if (result == MOSQ_ERR_ERRNO)
        lastErrno_ = errno;
    // A lost connection has been reported through onDisconnect already,
    // except a TLS handshake that failed: libmosquitto closes that socket
    // without a word.
    if (result != MOSQ_ERR_SUCCESS && !lossReported_ && mosquitto_socket(client_) < 0)
        onDisconnect(client_, this, result, nullptr);
    watchSocket();
}

QString MosquittoClient::describe(int result) const
{
    // An MQTT 5 reason the broker gave, rather than one of libmosquitto's own results.
    if (result >= 128)
        return QString::fromUtf8(mosquitto_reason_string(result));
    if (result == MOSQ_ERR_ERRNO && lastErrno_ != 0)
        return QString::fromLocal8Bit(std::strerror(lastErrno_));
    // libmosquitto's own text for this one is "Unknown error.": a broker that
    // never answers the connection (a firewall that drops it, a full queue)
    // or stops answering pings.
    if (result == MOSQ_ERR_KEEPALIVE)
        return QStringLiteral("no answer within %1 s").arg(settings_.keepAliveSeconds);
    if (result == MOSQ_ERR_TLS && !lastTlsError_.isEmpty())
        return QStringLiteral("TLS error: %1").arg(lastTlsError_);
    return QString::fromUtf8(mosquitto_strerror(result));
}

// libmosquitto holds its locks while a callback runs, so whoever reacts to a
// signal must not be called from inside one: every signal goes out on the
// next turn of the event loop.
void MosquittoClient::onConnect(mosquitto*, void* self, int code, int, const mosquitto_property*)
{
    auto* client = static_cast<MosquittoClient*>(self);
    if (code != 0) {
        const QString reason = refusalText(code);
        client->error_ = reason;
        client->later([client, reason] { Q_EMIT client->refused(reason); });
        return;
    }
    client->connected_ = true;
    client->unacknowledged_.clear();
    client->later([client] { Q_EMIT client->connected(); });
}

void MosquittoClient::onDisconnect(mosquitto*, void* self, int code, const mosquitto_property*)
{
    auto* client = static_cast<MosquittoClient*>(self);
    const int savedErrno = errno;
    client->connected_ = false;
    client->lossReported_ = true;
    client->unacknowledged_.clear();
    if (code == MOSQ_ERR_ERRNO)
        client->lastErrno_ = savedErrno;
    client->failedInTls_ = code == MOSQ_ERR_TLS;
    const QString reason = code == 0 ? QString() : client->describe(code);
    client->error_ = reason;
    client->misc_.stop();
    // libmosquitto closes the socket as this returns.
    client->dropNotifiers();
    if (code == MQTT_RC_SESSION_TAKEN_OVER) {
        client->later([client] { Q_EMIT client->sessionTakenOver(); });
        return;
    }
    client->later([client, reason] { Q_EMIT client->disconnected(reason); });
}

void MosquittoClient::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* client = static_cast<MosquittoClient*>(self);
    const QString topic = QString::fromUtf8(message->topic);
    const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    const bool retained = message->retain;
    client->later([client, topic, payload, retained] {
        Q_EMIT client->messageReceived(topic, payload, retained);
    });
}

void MosquittoClient::onSubscribe(mosquitto*, void* self, int messageId, int, const int*)
{
    auto* client = static_cast<MosquittoClient*>(self);
    client->later([client, messageId] { Q_EMIT client->subscribed(messageId); });
}

void MosquittoClient::onPublish(mosquitto*, void* self, int messageId)
{
    auto* client = static_cast<MosquittoClient*>(self);
    client->unacknowledged_.remove(messageId);
    client->later([client, messageId] { Q_EMIT client->published(messageId); });
}

void MosquittoClient::onLog(mosquitto*, void* self, int level, const char* text)
{
    if (level != MOSQ_LOG_ERR || text == nullptr)
        return;
    // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
    const QString line = QString::fromUtf8(text);
    if (!line.startsWith(QLatin1String("OpenSSL Error")))
        return;
    static_cast<MosquittoClient*>(self)->lastTlsError_ =
        line.section(QLatin1Char(':'), -1).trimmed();
}

void MosquittoClient::later(std::function<void()> emission)
{
    QMetaObject::invokeMethod(this, std::move(emission), Qt::QueuedConnection);
}

} // namespace mqtt
