// SPDX-License-Identifier: MIT
#include "test_certificates.h"

#include <QFile>
#include <QProcess>

namespace {

// Elliptic-curve keys: made in milliseconds where RSA keys take a while.
const QStringList kNewKey{QStringLiteral("-newkey"), QStringLiteral("ec"),
                          QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

// Only builds the path; the file is there once makeAuthority() or makeServer() has succeeded for
// this name.
QString TestCertificates::certificate(const QString& name) const
{
    return dir_.filePath(name + QStringLiteral(".crt"));
}

QString TestCertificates::key(const QString& name) const
{
    return dir_.filePath(name + QStringLiteral(".key"));
}

bool TestCertificates::run(const QStringList& arguments)
{
    QProcess openssl;
    // Puts standard error, where openssl explains its failures, into what readAll() returns below.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // Covers an openssl that could not be started or took over 30 s, one that crashed, and one
    // that ended with an error status.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        error_ = QStringLiteral("openssl %1 failed: %2%3")
                     .arg(arguments.value(0), openssl.errorString(),
                          QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

bool TestCertificates::makeAuthority(const QString& name)
{
    // The folder is created along with this object, and that may have failed.
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary directory");
        return false;
    }
    // One call makes both the key and the certificate signed with it. CA:TRUE and keyCertSign are
    // what entitle it to sign the server certificates.
    return run(
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kNewKey +
        QStringList{QStringLiteral("-keyout"), key(name), QStringLiteral("-out"), certificate(name),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=Relay test CA ") + name, QStringLiteral("-addext"),
                    QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

// Makes a key and a signing request first, then has the authority sign the request. The authority
// must have been made before, and name must differ from it, or the authority's own key and
// certificate would be overwritten.
bool TestCertificates::makeServer(const QString& name, const QString& authority,
                                  const QString& subjectAltName)
{
    const QString request = dir_.filePath(name + QStringLiteral(".csr"));
    // The signing step takes the extensions from this file, not from the request.
    const QString extensions = dir_.filePath(name + QStringLiteral(".ext"));
    QFile extensionFile(extensions);
    if (!extensionFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error_ = extensionFile.errorString();
        return false;
    }
    extensionFile.write(QStringLiteral("basicConstraints=CA:FALSE\n"
                                       "extendedKeyUsage=serverAuth\n"
                                       "subjectAltName=%1\n")
                            .arg(subjectAltName)
                            .toUtf8());
    // Closed before openssl runs, so that the buffered text is in the file when openssl reads it.
    extensionFile.close();
    // The common name repeats the first name, for checks that still read it.
    const QString commonName = subjectAltName.section(u',', 0, 0).section(u':', 1);
    // For the name web, the first call writes web.key and web.csr and the second web.crt. If the
    // first fails the second is not run, so error_ keeps the first failure.
    return run(QStringList{QStringLiteral("req")} + kNewKey +
               QStringList{QStringLiteral("-keyout"), key(name), QStringLiteral("-out"), request,
                           QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName}) &&
           run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                QStringLiteral("-CA"), certificate(authority), QStringLiteral("-CAkey"),
                key(authority), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                certificate(name), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-extfile"), extensions});
}
