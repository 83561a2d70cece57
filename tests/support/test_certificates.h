// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QTemporaryDir>

// Throwaway certificates for one test, made with openssl in a folder of
// their own that goes with this object: certificate authorities, and server
// certificates one of them signs. Each is name.crt with its key in name.key.
class TestCertificates
{
  public:
    // A self-signed certificate authority.
    bool makeAuthority(const QString& name);
    // A server certificate signed by authority, for the names in
    // subjectAltName ("IP:127.0.0.1", "DNS:elsewhere.invalid").
    bool makeServer(const QString& name, const QString& authority, const QString& subjectAltName);

    QString certificate(const QString& name) const;
    QString key(const QString& name) const;
    // What openssl said when making one failed.
    QString errorString() const { return error_; }

  private:
    bool run(const QStringList& arguments);

    QTemporaryDir dir_;
    QString error_;
};
