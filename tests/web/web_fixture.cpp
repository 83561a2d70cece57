// SPDX-License-Identifier: MIT
#include "web_fixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// Runs the real relay-web and relay-mqtt programs for the web tests and talks to them as a user
// would. A WebProcess starts relay-web and learns the page's address from its log, so url() is
// empty until waitForServing() has succeeded. The helpers add a user through standard input, put a
// bridge in front of a simulated board, and turn one HTTP exchange into a plain value.
WebProcess::WebProcess(const QStringList& arguments, const QProcessEnvironment& environment)
    : process_(QStringLiteral(RELAY_WEB_PATH), arguments, environment)
{
}

bool WebProcess::waitForServing()
{
    static const QRegularExpression serving(QStringLiteral("serving (https?://\\S+/)"));
    if (!process_.waitForLog(QStringLiteral("serving ")))
        return false;
    // Without a match captured(1) is empty, so a true result also means that url() holds an
    // address.
    url_ = serving.match(process_.log()).captured(1);
    return !url_.isEmpty();
}

int addWebUser(const QString& usersFile, const QString& name, const QByteArray& password,
               QString* log)
{
    WebProcess adding({QStringLiteral("--users"), usersFile, QStringLiteral("--add-user"), name});
    adding.process().process().write(password + '\n');
    // Closing the channel gives relay-web end of input after the one password line.
    adding.process().process().closeWriteChannel();
    const int status = adding.process().finish();
    if (log)
        *log = adding.process().log();
    return status;
}

QByteArray basicLogin(const QByteArray& user, const QByteArray& password)
{
    // Only "user:password" is encoded: "a" and "b" give "Basic YTpi".
    return "Basic " + (user + ':' + password).toBase64();
}

bool BridgedBoard::start(const MosquittoBroker& broker, const QString& id, const QStringList& more)
{
    const QString link = dir.filePath(QStringLiteral("board"));
    if (!board.start({QStringLiteral("--link"), link}))
        return false;
    // The bridge opens the board's link as its port, so the board has to be started first.
    bridge = std::make_unique<BridgeProcess>(
        QStringList{QStringLiteral("--port"), link, QStringLiteral("--broker"), broker.url(),
                    QStringLiteral("--board-id"), id, QStringLiteral("--no-discovery")} +
        more);
    return bridge->waitForLog(QStringLiteral("connected to"));
}

QByteArray HttpAnswer::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        // HTTP header names ignore case. The first match wins, and a missing header gives an empty
        // value.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpAnswer httpRequest(QNetworkAccessManager& network, const QByteArray& method, const QString& url,
                       const QByteArray& body,
                       const QList<std::pair<QByteArray, QByteArray>>& headers,
                       const QSslConfiguration& tls)
{
    QNetworkRequest request{QUrl(url)};
    request.setSslConfiguration(tls);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    HttpAnswer answer;
    // A reply that has already finished would not signal again, and the wait would run its full 20
    // seconds.
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        finished.wait(20000);
    }
    // Stays 0 when no HTTP status was received.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.error = reply->error();
    answer.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return answer;
}
