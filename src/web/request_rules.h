// SPDX-License-Identifier: MIT
#pragma once

#include "web/host_rule.h"
#include "web/reply.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace web {

// What the server knows of a request once its line and headers are in,
// before it reads the body or asks for the login.
struct RequestHead
{
    QByteArray method;
    QByteArray target;
    // 10 for HTTP/1.0, 11 for HTTP/1.1.
    int version = 11;
    // Nothing when the request has no Host header.
    std::optional<QByteArray> host;
    // The declared Content-Length; nothing when there is none.
    std::optional<quint64> contentLength;
    bool chunked = false;
};

// The refusal a request earns from its head alone, or nothing when it may
// go on: a Host the server does not answer to gets 421, a body declared over
// the limit 413, before anything is read or published.
std::optional<Reply> refusalBeforeBody(const RequestHead& head, const HostRule& hostRule);

// The target's path, percent-decoded ("/api/boards/b%31" -> "/api/boards/b1").
QString requestPath(const QByteArray& target);

// The methods a path answers to, as a 405's Allow header lists them.
QByteArray allowedMethods(const QString& path);

// Whether an Accept header names HTML (a browser opening a page), as
// opposed to a script's or fetch()'s "*/*" or JSON.
bool acceptsHtml(const QByteArray& accept);

} // namespace web
