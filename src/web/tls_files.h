// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>

namespace web {

// Why relay-web cannot serve HTTPS with this certificate (PEM, the server's
// own first) and key, found before it listens instead of at every client's
// handshake: a file it cannot read, no certificate, a key protected by a
// passphrase (a service has nobody to ask), no key, or a key that does not
// belong to the certificate. Nothing when they go together.
std::optional<QString> tlsFilesProblem(const QString& certificateFile, const QString& keyFile);

} // namespace web
