// SPDX-License-Identifier: MIT
#include "web/tls_context.h"

#include <QFile>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace web::io {
namespace {

namespace ssl = boost::asio::ssl;

// Builds a server's TLS context from two PEM files, or returns a message for the operator.
// tlsContext reads both files through readAll, then loads the certificate chain, loads the key and
// checks that they match, stopping at the first failure. Nothing is kept between calls.
std::optional<QByteArray> readAll(const QString& path, QString& problem, const char* what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("cannot read the %1 %2: %3")
                      .arg(QLatin1String(what), path, file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

std::variant<ssl::context, QString> tlsContext(const QString& certificateFile,
                                               const QString& keyFile)
{
    QString problem;
    const auto certificate = readAll(certificateFile, problem, "certificate");
    if (!certificate)
        return problem;
    const auto key = readAll(keyFile, problem, "key");
    if (!key)
        return problem;

    ssl::context context(ssl::context::tls_server);
    // With the older protocols switched off, TLS 1.2 is the lowest version a client can use.
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                        ssl::context::single_dh_use);
    // An encrypted key would ask for its pass phrase on the terminal.
    context.set_password_callback(
        [](std::size_t, ssl::context::password_purpose) { return std::string(); });
    // Passing ec picks the overloads that report failure through it; the others throw, and the
    // caller expects a message.
    boost::system::error_code ec;
    context.use_certificate_chain(boost::asio::buffer(certificate->data(), certificate->size()),
                                  ec);
    if (ec)
        return QStringLiteral("%1 holds no PEM certificate").arg(certificateFile);
    context.use_private_key(boost::asio::buffer(key->data(), key->size()), ssl::context::pem, ec);
    if (ec) {
        // Looked at only once loading has failed, to give a more useful message: PEM marks a key
        // under a pass phrase with this word in its header lines.
        if (key->contains("ENCRYPTED"))
            return QStringLiteral("%1 is an encrypted key; give relay-web the key without a "
                                  "pass phrase (openssl pkey -in %1 -out plain.pem)")
                .arg(keyFile);
        return QStringLiteral("%1 holds no PEM private key").arg(keyFile);
    }
    if (SSL_CTX_check_private_key(context.native_handle()) != 1) {
        // OpenSSL queues errors per thread; one left here could be taken for the failure of a
        // later call.
        ERR_clear_error();
        return QStringLiteral("the key %1 does not belong to the certificate %2")
            .arg(keyFile, certificateFile);
    }
    // A context can be moved but not copied; it moves into the variant.
    return context;
}

} // namespace web::io
