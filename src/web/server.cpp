// SPDX-License-Identifier: MIT
#include "web/server.h"

#include "mqtt_common/reconnect_delay.h"
#include "web/board_json.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaEnum>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QWebSocket>

namespace web {
namespace {

using Status = QHttpServerResponder::StatusCode;

// Commands must reach relay-mqtt: QoS 1, as it subscribes.
constexpr int kSureDelivery = 1;
constexpr std::chrono::milliseconds kConfirmWithin{3000};

const QByteArray kJsonType = QByteArrayLiteral("application/json; charset=utf-8");

QByteArray errorBody(const QString& message)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), message}})
        .toJson(QJsonDocument::Compact);
}

mqtt::MosquittoClient::Settings clientSettings(const Options& options, const QString& password)
{
    mqtt::MosquittoClient::Settings settings;
    settings.host = options.broker.host;
    settings.port = options.broker.port;
    settings.tls = options.broker.tls;
    settings.caFile = options.caFile;
    // Left empty, the broker gives each relay-web a name of its own, so that
    // several can serve one broker.
    settings.username = options.username;
    settings.password = password;
    return settings;
}

// A page, an API answer, or a refusal: the same few headers on each.
void answer(QHttpServerResponder& responder, int status, const QByteArray& type,
            const QByteArray& body)
{
    responder.write(body,
                    {{"Content-Type", type},
                     {"Cache-Control", "no-store"},
                     {"X-Content-Type-Options", "nosniff"},
                     {"X-Frame-Options", "DENY"},
                     {"Content-Security-Policy",
                      "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"}},
                    static_cast<Status>(status));
}

std::variant<QSslConfiguration, QString> tlsConfiguration(const Options& options)
{
    QFile certificateFile(options.tlsCertificate);
    if (!certificateFile.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the certificate %1: %2")
            .arg(options.tlsCertificate, certificateFile.errorString());
    const auto chain = QSslCertificate::fromData(certificateFile.readAll(), QSsl::Pem);
    if (chain.isEmpty())
        return QStringLiteral("%1 holds no PEM certificate").arg(options.tlsCertificate);
    QFile keyFile(options.tlsKey);
    if (!keyFile.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the key %1: %2")
            .arg(options.tlsKey, keyFile.errorString());
    const QByteArray keyText = keyFile.readAll();
    QSslKey key(keyText, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyText, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        return QStringLiteral("%1 holds no PEM private key (RSA or EC)").arg(options.tlsKey);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

} // namespace

// A PUT waiting for the board's retained state to confirm it.
struct WebServer::Waiting
{
    Waiting(QTcpSocket* socket, QHttpServerResponder&& responder, const Publish& publish,
            const PageTexts* texts)
        : socket(socket), responder(std::move(responder)), publish(publish), texts(texts)
    {
    }

    QPointer<QTcpSocket> socket;
    QHttpServerResponder responder;
    Publish publish;
    const PageTexts* texts;
    // Channels not confirmed yet.
    QSet<int> channels;
    QTimer deadline;
};

// A WebSocket that hears every change, in its reader's language.
struct WebServer::Listener
{
    std::unique_ptr<QWebSocket> socket;
    const PageTexts* texts;
};

WebServer::WebServer(const Options& options, const QString& brokerPassword,
                     std::optional<Logins> logins, QTextStream& err, QObject* parent)
    : QAbstractHttpServer(parent), options_(options), err_(err), logins_(std::move(logins)),
      client_(clientSettings(options, brokerPassword)), fleet_(options.topicPrefix)
{
    connect(&client_, &mqtt::MosquittoClient::connected, this, &WebServer::onConnected);
    connect(&client_, &mqtt::MosquittoClient::refused, this, [this](const QString& reason) {
        refused_ = true;
        if (!everConnected_)
            fail(QStringLiteral("the broker %1 refused the connection: %2. Check --username and "
                                "the password (--password-file or RELAY_MQTT_PASSWORD).")
                     .arg(options_.broker.text(), reason));
        else
            log(QStringLiteral("the broker %1 refused the connection: %2")
                    .arg(options_.broker.text(), reason));
    });
    connect(&client_, &mqtt::MosquittoClient::disconnected, this, &WebServer::onDisconnected);
    connect(&client_, &mqtt::MosquittoClient::messageReceived, this,
            [this](const QString& topic, const QByteArray& payload) { onMessage(topic, payload); });
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &WebServer::acceptWebSockets);
    reconnect_.setSingleShot(true);
    connect(&reconnect_, &QTimer::timeout, this, [this] {
        if (!client_.connectToBroker())
            onDisconnected(client_.errorString());
    });
}

WebServer::~WebServer() = default;

std::optional<int> WebServer::start()
{
    if (const auto problem = listen()) {
        err_ << kProgramName << ": " << *problem << Qt::endl;
        return 1;
    }
    if (const auto warning = plainTextWarning(options_))
        log(*warning);
    if (!client_.connectToBroker()) {
        if (!options_.wait) {
            err_ << kProgramName << ": cannot reach the broker " << options_.broker.text() << ": "
                 << client_.errorString() << ". Check --broker and that the broker runs."
                 << Qt::endl;
            return 1;
        }
        onDisconnected(client_.errorString());
    }
    return std::nullopt;
}

std::optional<QString> WebServer::listen()
{
    if (!options_.tlsCertificate.isEmpty()) {
        const auto configuration = tlsConfiguration(options_);
        if (const auto* problem = std::get_if<QString>(&configuration))
            return *problem;
        auto* server = new QSslServer(this);
        server->setSslConfiguration(std::get<QSslConfiguration>(configuration));
        tcpServer_ = server;
    } else {
        tcpServer_ = new QTcpServer(this);
    }
    if (!tcpServer_->listen(options_.listenAddress, options_.listenPort))
        return QStringLiteral("cannot listen on %1: %2")
            .arg(pageUrl(options_, options_.listenPort), tcpServer_->errorString());
    bind(tcpServer_);
    log(QStringLiteral("serving %1 with the boards under %2/ on %3")
            .arg(pageUrl(options_, tcpServer_->serverPort()), options_.topicPrefix,
                 options_.broker.text()));
    return std::nullopt;
}

void WebServer::stop()
{
    if (std::exchange(stopping_, true))
        return;
    reconnect_.stop();
    for (auto& listener : listeners_)
        listener->socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    if (tcpServer_)
        tcpServer_->close();
    client_.disconnectFromBroker();
    Q_EMIT finished(0);
}

void WebServer::fail(const QString& message)
{
    log(message);
    if (std::exchange(stopping_, true))
        return;
    reconnect_.stop();
    client_.disconnectFromBroker();
    Q_EMIT finished(1);
}

void WebServer::log(const QString& line)
{
    err_ << kProgramName << ": " << line << Qt::endl;
}

void WebServer::onConnected()
{
    everConnected_ = true;
    failedAttempts_ = 0;
    log(QStringLiteral("connected to %1").arg(options_.broker.text()));
    for (const QString& filter : fleet_.subscriptions())
        client_.subscribe(filter, kSureDelivery);
}

void WebServer::onDisconnected(const QString& reason)
{
    if (stopping_)
        return;
    if (std::exchange(refused_, false) && !everConnected_)
        return;
    if (!everConnected_ && !options_.wait) {
        fail(QStringLiteral("cannot reach the broker %1: %2. Check --broker and that the broker "
                            "runs.")
                 .arg(options_.broker.text(), reason));
        return;
    }
    const auto delay = mqtt::reconnectDelay(failedAttempts_++);
    log(QStringLiteral("%1 %2%3; trying again in %4 s")
            .arg(everConnected_ ? QStringLiteral("lost the broker")
                                : QStringLiteral("cannot reach the broker"),
                 options_.broker.text(),
                 reason.isEmpty() ? QString() : QStringLiteral(": ") + reason)
            .arg(delay.count() / 1000));
    reconnect_.start(delay);
}

void WebServer::onMessage(const QString& topic, const QByteArray& payload)
{
    const std::vector<Change> changes =
        fleet_.apply(topic, payload, QDateTime::currentDateTimeUtc());
    if (const auto report = stateReport(fleet_.prefix(), topic, payload))
        confirm(*report);
    tell(changes);
}

void WebServer::tell(const std::vector<Change>& changes)
{
    if (changes.empty() || listeners_.empty())
        return;
    // Each language's message is made once, whatever the number of readers.
    for (const Change& change : changes) {
        std::map<const PageTexts*, QString> messages;
        for (auto& listener : listeners_) {
            auto [message, isNew] = messages.try_emplace(listener->texts);
            if (isNew)
                message->second =
                    QString::fromUtf8(QJsonDocument(changeJson(fleet_, change, *listener->texts))
                                          .toJson(QJsonDocument::Compact));
            listener->socket->sendTextMessage(message->second);
        }
    }
}

const PageTexts& WebServer::textsFor(const QByteArray& acceptLanguage)
{
    return catalogues_.forHeader(acceptLanguage);
}

bool WebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // Qt takes a WebSocket's handshake over when the handler claims it
    // without answering; acceptWebSockets checks its path and login then.
    if (request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
        return true;
    QHttpServerResponder responder = makeResponder(request, socket);
    if (logins_ && !logins_->check(request.value("Authorization"))) {
        responder.write(errorBody(QStringLiteral("log in to reach the relays")),
                        {{"Content-Type", kJsonType},
                         {"WWW-Authenticate", "Basic realm=\"relay-web\", charset=\"UTF-8\""}},
                        Status::Unauthorized);
        return true;
    }
    const PageTexts& texts = textsFor(request.value("Accept-Language"));
    Request planned;
    planned.method = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
        static_cast<int>(request.method()));
    planned.method = planned.method.toUpper();
    planned.path = request.url().path(QUrl::FullyDecoded);
    planned.contentType = request.value("Content-Type");
    planned.body = request.body();
    for (const auto& [name, value] : request.headers()) {
        if (name.compare("Origin", Qt::CaseInsensitive) == 0)
            planned.origin = value;
    }
    planned.ownOrigin = (options_.tlsCertificate.isEmpty() ? QByteArrayLiteral("http://")
                                                           : QByteArrayLiteral("https://")) +
                        request.value("Host");

    const Plan plan = planRequest(planned, fleet_, texts);
    if (const auto* file = std::get_if<PageFile>(&plan)) {
        answerPage(responder, *file, texts);
    } else if (const auto* json = std::get_if<Answer>(&plan)) {
        answer(responder, json->status, kJsonType, json->json.toJson(QJsonDocument::Compact));
    } else if (const auto* refusal = std::get_if<Refusal>(&plan)) {
        answer(responder, refusal->status, kJsonType, errorBody(refusal->message));
    } else if (const auto* retire = std::get_if<Retire>(&plan)) {
        retireBoard(responder, *retire);
    } else {
        startWaiting(std::move(responder), socket, std::get<Publish>(plan), texts);
    }
    return true;
}

void WebServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    socket->disconnectFromHost();
}

void WebServer::answerPage(QHttpServerResponder& responder, const PageFile& file,
                           const PageTexts& texts)
{
    QFile resource(file.resource);
    if (!resource.open(QIODevice::ReadOnly)) {
        answer(responder, 500, kJsonType, errorBody(QStringLiteral("the page is missing")));
        return;
    }
    QByteArray body = resource.readAll();
    if (file.resource.endsWith(QLatin1String(".html"))) {
        // The texts go in with the page: its first paint is in the reader's language.
        QByteArray textsJson = QJsonDocument(texts.all()).toJson(QJsonDocument::Compact);
        textsJson.replace("<", "\\u003c");
        body.replace("{{lang}}", texts.languageTag().toUtf8());
        body.replace("{{title}}", texts.text("title").toHtmlEscaped().toUtf8());
        body.replace("{{texts}}", textsJson);
    }
    answer(responder, 200, file.contentType, body);
}

void WebServer::retireBoard(QHttpServerResponder& responder, const Retire& retire)
{
    // Empty retained messages clear what the board left; the broker keeps
    // them in order, so none is half done when the answer is 200.
    bool sent = client_.isConnected();
    for (const QString& topic : retire.topics) {
        if (sent)
            sent = client_.publish(topic, QByteArray(), kSureDelivery, true) >= 0;
    }
    if (!sent) {
        answer(responder, 503, kJsonType,
               errorBody(QStringLiteral("not connected to the broker %1; board \"%2\" not retired")
                             .arg(options_.broker.text(), retire.boardId)));
        return;
    }
    log(QStringLiteral("retired board %1").arg(retire.boardId));
    tell(fleet_.forget(retire.boardId));
    answer(responder, 200, kJsonType,
           QJsonDocument(QJsonObject{{QStringLiteral("retired"), retire.boardId}})
               .toJson(QJsonDocument::Compact));
}

void WebServer::startWaiting(QHttpServerResponder&& responder, QTcpSocket* socket,
                             const Publish& publish, const PageTexts& texts)
{
    if (!client_.isConnected() ||
        client_.publish(publish.topic, publish.payload, kSureDelivery, false) < 0) {
        answer(responder, 503, kJsonType,
               errorBody(QStringLiteral("not connected to the broker %1, nothing sent")
                             .arg(options_.broker.text())));
        return;
    }
    const quint64 id = nextWaitingId_++;
    auto waiting =
        std::unique_ptr<Waiting>(new Waiting(socket, std::move(responder), publish, &texts));
    if (publish.channel == 0) {
        for (int channel = 1; channel <= kChannels; ++channel)
            waiting->channels.insert(channel);
    } else {
        waiting->channels.insert(publish.channel);
    }
    waiting->deadline.setSingleShot(true);
    connect(&waiting->deadline, &QTimer::timeout, this, [this, id] { finishWaiting(id, false); });
    waiting->deadline.start(kConfirmWithin);
    waiting_.emplace(id, std::move(waiting));
}

void WebServer::confirm(const StateReport& report)
{
    std::vector<quint64> done;
    for (auto& [id, waiting] : waiting_) {
        if (waiting->publish.boardId != report.boardId || waiting->publish.on != report.on ||
            !waiting->channels.remove(report.channel))
            continue;
        if (waiting->channels.isEmpty())
            done.push_back(id);
        else
            // The bridge paces all sixteen frames (0.2 s apart by default): each
            // one confirmed gives the next its 3 s.
            waiting->deadline.start(kConfirmWithin);
    }
    for (const quint64 id : done)
        finishWaiting(id, true);
}

void WebServer::finishWaiting(quint64 id, bool confirmed)
{
    const auto found = waiting_.find(id);
    if (found == waiting_.end())
        return;
    const std::unique_ptr<Waiting> waiting = std::move(found->second);
    waiting_.erase(found);
    // The client may have gone meanwhile.
    if (!waiting->socket)
        return;
    const Publish& publish = waiting->publish;
    if (!confirmed) {
        answer(waiting->responder, 504, kJsonType,
               errorBody(QStringLiteral("board \"%1\" did not confirm %2 within 3 s")
                             .arg(publish.boardId, QString::fromLatin1(publish.payload))));
        return;
    }
    const Board* board = fleet_.board(publish.boardId);
    const QJsonObject json = publish.channel == 0
                                 ? boardJson(publish.boardId, *board, *waiting->texts)
                                 : relayJson(*board, publish.channel, *waiting->texts);
    answer(waiting->responder, 200, kJsonType, QJsonDocument(json).toJson(QJsonDocument::Compact));
}

void WebServer::acceptWebSockets()
{
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        const QNetworkRequest handshake = socket->request();
        const auto refuse = [&socket](const QString& reason) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
            socket.release()->deleteLater();
        };
        if (socket->requestUrl().path() != u"/api/events") {
            refuse(QStringLiteral("no such WebSocket"));
            continue;
        }
        if (logins_ && !logins_->check(handshake.rawHeader("Authorization"))) {
            refuse(QStringLiteral("log in to reach the relays"));
            continue;
        }
        const QByteArray own = (options_.tlsCertificate.isEmpty() ? QByteArrayLiteral("http://")
                                                                  : QByteArrayLiteral("https://")) +
                               handshake.rawHeader("Host");
        const QString origin = socket->origin();
        if (!originAllowed(origin.isEmpty() ? std::nullopt : std::optional(origin.toUtf8()), own)) {
            refuse(QStringLiteral("a page of another site may not listen"));
            continue;
        }
        const PageTexts& texts = textsFor(handshake.rawHeader("Accept-Language"));
        QWebSocket* raw = socket.get();
        connect(raw, &QWebSocket::disconnected, this, [this, raw] {
            const auto gone = std::find_if(listeners_.begin(), listeners_.end(),
                                           [raw](const auto& l) { return l->socket.get() == raw; });
            if (gone != listeners_.end()) {
                (*gone)->socket.release()->deleteLater();
                listeners_.erase(gone);
            }
        });
        // Everything as it stands first, then each change as it comes.
        raw->sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("boards")},
                                      {QStringLiteral("boards"), boardsJson(fleet_, texts)}})
                .toJson(QJsonDocument::Compact)));
        listeners_.push_back(std::make_unique<Listener>(Listener{std::move(socket), &texts}));
    }
}

} // namespace web
