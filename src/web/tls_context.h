// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <boost/asio/ssl/context.hpp>
#include <optional>
#include <variant>

namespace web::io {

// A server's TLS context from a PEM certificate chain and its key, or what
// is wrong with them, naming the file: a key that does not match the
// certificate is caught here, not at every client's handshake.
std::variant<boost::asio::ssl::context, QString> tlsContext(const QString& certificateFile,
                                                            const QString& keyFile);

} // namespace web::io
