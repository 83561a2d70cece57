// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <utility>

namespace web {

inline const QByteArray kJsonType = QByteArrayLiteral("application/json; charset=utf-8");

// One HTTP answer as the server writes it; the headers every answer carries
// (no caching, no sniffing, no framing) are added on the way out.
struct Reply
{
    int status = 200;
    QByteArray contentType = kJsonType;
    QByteArray body;
    // Further headers: Allow, WWW-Authenticate, Retry-After.
    QList<std::pair<QByteArray, QByteArray>> headers;
    // The connection ends after this answer: what is left of the request
    // was not read.
    bool close = false;
};

// {"error": message} with status.
Reply errorReply(int status, const QString& message);
Reply jsonReply(int status, const QJsonDocument& json);

} // namespace web
