// SPDX-License-Identifier: MIT
#include "web/reply.h"

#include <QJsonObject>

namespace web {

// Builds replies with compact JSON, no further headers and the connection left open; callers such
// as loginRefusal add headers or set close on the value returned.
Reply errorReply(int status, const QString& message)
{
    return Reply{status,
                 kJsonType,
                 QJsonDocument(QJsonObject{{QStringLiteral("error"), message}})
                     .toJson(QJsonDocument::Compact),
                 {},
                 false};
}

Reply jsonReply(int status, const QJsonDocument& json)
{
    return Reply{status, kJsonType, json.toJson(QJsonDocument::Compact), {}, false};
}

} // namespace web
