// SPDX-License-Identifier: MIT
#pragma once

#include "mqtt_common/broker_link.h"
#include "web/api_plan.h"
#include "web/fleet.h"
#include "web/http_server.h"
#include "web/login_worker.h"
#include "web/options.h"
#include "web/texts.h"
#include "web/users.h"
#include "web/users_file_follower.h"

#include <QObject>
#include <QTextStream>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>

namespace web {

// relay-web: the broker connection that keeps the fleet, on this thread's
// event loop, and the HTTP server on its own I/O thread, whose requests
// planRequest answers here and whose WebSockets hear every change. What
// crosses between the two is handed over as queued calls.
class WebServer : public QObject, private ServerEvents
{
    Q_OBJECT

  public:
    // users is nothing when no --users was given.
    WebServer(const Options& options, const QString& brokerPassword, std::optional<Users> users,
              QTextStream& err, QObject* parent = nullptr);
    ~WebServer() override;

    // Listens and starts connecting to the broker. The exit status when it
    // cannot start; nothing when it runs.
    std::optional<int> start();
    void stop();

  Q_SIGNALS:
    void finished(int status);

  private:
    struct Waiting;

    // ServerEvents, on the I/O thread: each hands over to this thread.
    void requestArrived(IncomingRequest request) override;
    void listenerJoined(quint64 id, QByteArray acceptLanguage) override;
    void listenerLeft(quint64 id) override;
    void logLine(QString line) override;

    std::optional<QString> listen();
    const PageTexts& textsFor(const QByteArray& acceptLanguage);
    void handle(const IncomingRequest& request);
    void addListener(quint64 id, const QByteArray& acceptLanguage);
    void removeListener(quint64 id);
    Reply pageReply(const PageFile& file, const PageTexts& texts);
    void startWaiting(const IncomingRequest& request, const Publish& publish,
                      const PageTexts& texts);
    void confirm(const StateReport& report);
    void finishWaiting(quint64 id, bool confirmed);
    void onConnected();
    void onLinkState();
    void onMessage(const QString& topic, const QByteArray& payload);
    // Tells every open page what changed.
    void tell(const std::vector<Change>& changes);
    void retireBoard(quint64 requestId, const Retire& retire);
    void log(const QString& line);
    void fail(const QString& message);

    Options options_;
    QTextStream& err_;
    mqtt::BrokerLink link_;
    mqtt::MosquittoClient& client_;
    Fleet fleet_;
    PageCatalogues catalogues_;
    std::unique_ptr<LoginWorker> loginGate_;
    std::unique_ptr<UsersFileFollower> usersFollower_;
    std::unique_ptr<HttpServer> http_;
    // The WebSocket readers, by language: each change is made once per
    // language, whatever the number of readers.
    std::map<quint64, const PageTexts*> listeners_;
    std::map<const PageTexts*, std::shared_ptr<const std::vector<quint64>>> listenersByTexts_;
    bool warnedFull_ = false;
    bool stopping_ = false;
    quint64 nextWaitingId_ = 0;
    std::map<quint64, std::unique_ptr<Waiting>> waiting_;
};

} // namespace web
