// SPDX-License-Identifier: MIT
#pragma once

#include "web/host_rule.h"
#include "web/http_exchange.h"

#include <QHostAddress>
#include <QString>
#include <memory>
#include <optional>

namespace web {

struct HttpServerSettings
{
    QHostAddress address;
    // 0 takes any free port.
    quint16 port = 0;
    // Both empty for plain HTTP.
    QString tlsCertificate;
    QString tlsKey;
    QStringList serverNames;
};

// relay-web's HTTP and WebSocket server: its sockets live on an I/O thread
// of their own, which checks every request's Host, sizes, time and login
// before handing it over (ServerEvents), and writes the answers and the
// changes the program hands back. Every call but start and stop may come
// from any thread.
class HttpServer
{
  public:
    // logins: nothing when every request may go on.
    HttpServer(HttpServerSettings settings, ServerEvents& events, LoginGate* logins);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    struct StartFailure
    {
        // The certificate or key, rather than the listening, failed.
        bool inTls = false;
        QString reason;
    };

    // Listens and starts the I/O thread; why not when it cannot.
    std::optional<StartFailure> start();
    quint16 port() const;
    // Closes every connection (a WebSocket with 1001), waiting a moment for
    // clients to take their close, and ends the I/O thread. Nothing is
    // told or delivered after it.
    void stop();

    // The answer to IncomingRequest id; dropped when its client is gone.
    void answer(quint64 id, Reply reply);
    // A message for one WebSocket reader: everything as it stands, first.
    void sendTo(quint64 listener, std::shared_ptr<const std::string> message);
    // Changes for the readers each delivery names, in this order.
    void broadcast(std::vector<Delivery> deliveries);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace web
