// SPDX-License-Identifier: MIT
#pragma once

#include "../mqtt/bridge_process.h"
#include "support/mosquitto_broker.h"
#include "support/simulated_board.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <memory>
#include <vector>

// relay-web as a child process, with the page's address read from its log.
class WebProcess
{
  public:
    explicit WebProcess(const QStringList& arguments,
                        const QProcessEnvironment& environment = BridgeProcess::cleanEnvironment());

    // Waits for "serving <url>"; true once relay-web listens.
    bool waitForServing();
    QString url() const { return url_; }
    BridgeProcess& process() { return process_; }

  private:
    BridgeProcess process_;
    QString url_;
};

// relay-web --users FILE --add-user NAME with the password on standard
// input: its exit status, and its log in log when given.
int addWebUser(const QString& usersFile, const QString& name, const QByteArray& password,
               QString* log = nullptr);

// "Basic ..." for an Authorization header.
QByteArray basicLogin(const QByteArray& user, const QByteArray& password);

// A simulated board behind a real relay-mqtt, under a board id.
struct BridgedBoard
{
    QTemporaryDir dir;
    SimulatedBoard board;
    std::unique_ptr<BridgeProcess> bridge;

    // Starts the board and its bridge on broker with the further bridge arguments.
    bool start(const MosquittoBroker& broker, const QString& id, const QStringList& more = {});
};

// One HTTP answer, as a test reads it.
struct HttpAnswer
{
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(const QByteArray& name) const;
};

// Sends one request and waits for its answer.
HttpAnswer httpRequest(QNetworkAccessManager& network, const QByteArray& method, const QString& url,
                       const QByteArray& body = {},
                       const QList<std::pair<QByteArray, QByteArray>>& headers = {},
                       const QSslConfiguration& tls = QSslConfiguration::defaultConfiguration());
