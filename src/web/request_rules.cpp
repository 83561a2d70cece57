// SPDX-License-Identifier: MIT
#include "web/request_rules.h"

#include "web/api_plan.h"

#include <QStringList>
#include <QUrl>

namespace web {

// Judges a request by its head: whether it is refused before its body is read, which path it
// names, which methods that path takes and whether it asks for HTML. The host is checked before
// the body's length, so a request for a foreign name gets 421 whatever its size.
std::optional<Reply> refusalBeforeBody(const RequestHead& head, const HostRule& hostRule)
{
    // HTTP/1.0 clients (scripts, never a browser) may leave Host out.
    if (!head.host && head.version >= 11)
        return Reply{errorReply(400, QStringLiteral("the request has no Host header"))};
    if (head.host && !hostRule.allows(*head.host)) {
        Reply refusal = errorReply(421, QStringLiteral("this server does not answer to \"%1\"; "
                                                       "start relay-web with --server-name NAME "
                                                       "for a name of its own")
                                            .arg(QString::fromLatin1(*head.host)));
        refusal.close = true;
        return refusal;
    }
    if (head.contentLength && *head.contentLength > quint64(kMaxBody)) {
        Reply refusal = errorReply(413, QStringLiteral("the body is over %1 bytes").arg(kMaxBody));
        refusal.close = true;
        return refusal;
    }
    return std::nullopt;
}

QString requestPath(const QByteArray& target)
{
    // Drops the query and decodes the escapes: "/api/boards/a%20b?x=1" gives "/api/boards/a b".
    return QUrl::fromEncoded(target).path(QUrl::FullyDecoded);
}

QByteArray allowedMethods(const QString& path)
{
    // /api/boards/ID/relays and /api/boards/ID/relays/N switch; a board is
    // read or retired; everything else that is there is read.
    const QStringList levels = path.split(u'/');
    // The leading slash makes level 0 empty: "/api/boards/7/relays/2" has the ID at level 3 and
    // "relays" at level 4.
    const bool board = levels.size() >= 4 && levels[1] == u"api" && levels[2] == u"boards";
    if (board && levels.size() >= 5 && levels[4] == u"relays")
        return "PUT";
    if (board && levels.size() == 4)
        return "GET, HEAD, DELETE";
    return "GET, HEAD";
}

bool acceptsHtml(const QByteArray& accept)
{
    for (const QByteArray& range : accept.split(',')) {
        const QList<QByteArray> fields = range.split(';');
        if (fields.first().trimmed().toLower() != "text/html")
            continue;
        bool refused = false;
        for (qsizetype i = 1; i < fields.size(); ++i) {
            const QByteArray field = fields[i].trimmed();
            // "q=0.8" keeps the type and "q=0" refuses it; text that is no number reads as 0 and
            // refuses it too.
            if (field.startsWith("q="))
                refused = field.mid(2).toDouble() <= 0;
        }
        if (!refused)
            return true;
    }
    return false;
}

} // namespace web
