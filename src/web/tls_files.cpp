// SPDX-License-Identifier: MIT
#include "web/tls_files.h"

#include <QFile>
#include <memory>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <variant>

namespace web {
namespace {

// Tests whether a certificate file and a key file can serve together, and words the reason when
// they cannot. tlsFilesProblem reads both into memory, parses them with OpenSSL and compares them;
// the first problem found is the one returned. Freeing lets unique_ptr release each OpenSSL object
// with its own function, so early returns leak nothing.
template <auto release> struct Freeing
{
    template <typename T> void operator()(T* pointer) const { release(pointer); }
};
using Bio = std::unique_ptr<BIO, Freeing<BIO_free>>;
using Certificate = std::unique_ptr<X509, Freeing<X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Freeing<EVP_PKEY_free>>;

// OpenSSL asks for a passphrase only when the key is encrypted; refusing
// to give one keeps it from prompting on the terminal.
int noPassphrase(char*, int, int, void* asked)
{
    *static_cast<bool*>(asked) = true;
    // A negative length makes the key's parsing fail; the flag set above tells that failure from a
    // file without a key.
    return -1;
}

std::variant<QByteArray, QString> fileText(const QString& path, const QString& what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the %1 %2: %3").arg(what, path, file.errorString());
    // Reads at most 1,048,576 bytes, so a wrong path to something huge cannot fill memory, and the
    // size fits the int that memoryBio casts to.
    return file.read(1 << 20);
}

// The BIO reads text in place without copying it, so text must outlive the BIO.
Bio memoryBio(const QByteArray& text)
{
    return Bio(BIO_new_mem_buf(text.constData(), static_cast<int>(text.size())));
}

} // namespace

std::optional<QString> tlsFilesProblem(const QString& certificateFile, const QString& keyFile)
{
    const auto certificateText = fileText(certificateFile, QStringLiteral("certificate"));
    if (const auto* problem = std::get_if<QString>(&certificateText))
        return *problem;
    const auto keyText = fileText(keyFile, QStringLiteral("key"));
    if (const auto* problem = std::get_if<QString>(&keyText))
        return *problem;

    // Only the first certificate in the file is parsed, the one the key has to match. The
    // temporary BIO lives until the end of this statement, long enough for the parser.
    const Certificate certificate(PEM_read_bio_X509(
        memoryBio(std::get<QByteArray>(certificateText)).get(), nullptr, nullptr, nullptr));
    if (!certificate)
        return QStringLiteral("%1 holds no PEM certificate").arg(certificateFile);
    bool asked = false;
    const Key key(PEM_read_bio_PrivateKey(memoryBio(std::get<QByteArray>(keyText)).get(), nullptr,
                                          noPassphrase, &asked));
    ERR_clear_error();
    // Tested before the null key, because an encrypted key comes back null as well and would be
    // reported as missing.
    if (asked)
        return QStringLiteral("the key %1 is encrypted and a service has nobody to ask for its "
                              "passphrase; write it out without one (openssl pkey -in %1 -out "
                              "NEW.key) and keep that file yours alone")
            .arg(keyFile);
    if (!key)
        return QStringLiteral("%1 holds no PEM private key").arg(keyFile);
    if (X509_check_private_key(certificate.get(), key.get()) != 1) {
        ERR_clear_error();
        return QStringLiteral("the key %1 does not belong to the certificate %2; give the key "
                              "the certificate was made for")
            .arg(keyFile, certificateFile);
    }
    return std::nullopt;
}

} // namespace web
