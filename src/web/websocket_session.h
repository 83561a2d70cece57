// SPDX-License-Identifier: MIT
#pragma once

#include "web/server_core.h"

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <optional>

namespace web::io {

using PlainStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Takes the connection of a WebSocket handshake over and answers it. A
// reader that may listen joins (ServerEvents::listenerJoined) and hears
// what the program sends; one that may not (refusal) is closed with 1008
// and the reason.
template <class Stream>
void startWebSocketSession(Core& core, Stream&& stream, HttpRequest request, ConnectionSlot slot,
                           std::optional<QString> refusal);

} // namespace web::io
