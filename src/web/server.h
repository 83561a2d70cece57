// SPDX-License-Identifier: MIT
#pragma once

#include "mqtt_common/mosquitto_client.h"
#include "web/api_plan.h"
#include "web/fleet.h"
#include "web/options.h"
#include "web/texts.h"
#include "web/users.h"

#include <QAbstractHttpServer>
#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>

class QHttpServerResponder;
class QTcpServer;
class QWebSocket;

namespace web {

// relay-web's I/O: the broker connection that keeps the fleet, the HTTP
// requests that planRequest answers, and the WebSockets that hear every
// change. Everything runs on the one event loop.
class WebServer : public QAbstractHttpServer
{
    Q_OBJECT

  public:
    // logins is nothing when no --users was given.
    WebServer(const Options& options, const QString& brokerPassword, std::optional<Logins> logins,
              QTextStream& err, QObject* parent = nullptr);
    ~WebServer() override;

    // Listens and starts connecting to the broker. The exit status when it
    // cannot start; nothing when it runs.
    std::optional<int> start();
    void stop();

  Q_SIGNALS:
    void finished(int status);

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    struct Waiting;
    struct Listener;

    std::optional<QString> listen();
    const PageTexts& textsFor(const QByteArray& acceptLanguage);
    void answerPage(QHttpServerResponder& responder, const PageFile& file, const PageTexts& texts);
    void startWaiting(QHttpServerResponder&& responder, QTcpSocket* socket, const Publish& publish,
                      const PageTexts& texts);
    void confirm(const StateReport& report);
    void finishWaiting(quint64 id, bool confirmed);
    void acceptWebSockets();
    void onConnected();
    void onDisconnected(const QString& reason);
    void onMessage(const QString& topic, const QByteArray& payload);
    // Tells every open page what changed.
    void tell(const std::vector<Change>& changes);
    void retireBoard(QHttpServerResponder& responder, const Retire& retire);
    void log(const QString& line);
    void fail(const QString& message);

    Options options_;
    QTextStream& err_;
    std::optional<Logins> logins_;
    mqtt::MosquittoClient client_;
    Fleet fleet_;
    PageCatalogues catalogues_;
    QTcpServer* tcpServer_ = nullptr;
    QTimer reconnect_;
    int failedAttempts_ = 0;
    bool everConnected_ = false;
    bool refused_ = false;
    bool stopping_ = false;
    quint64 nextWaitingId_ = 0;
    std::map<quint64, std::unique_ptr<Waiting>> waiting_;
    std::vector<std::unique_ptr<Listener>> listeners_;
};

} // namespace web
