// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's mosquitto as a child process on a free 127.0.0.1 port with a
// config of its own, so no test relies on (or disturbs) a system broker.
class MosquittoBroker
{
  public:
    MosquittoBroker();
    ~MosquittoBroker();

    // Anonymous clients welcome; extraConfig is added to the broker's
    // configuration (a benchmark's set_tcp_nodelay).
    bool start(const QString& extraConfig = {});
    // Only this user with this password (a file made by mosquitto_passwd).
    bool startWithPassword(const QString& user, const QString& password);
    // Anonymous clients welcome on port() as on start(), and over TLS with
    // this certificate and key on tlsPort().
    bool startWithTls(const QString& certificate, const QString& key);
    // Stops and starts again on the same port and config, as a broker restart.
    bool restart();
    void stop();

    quint16 port() const { return port_; }
    qint64 processId() const { return process_.processId(); }
    QString url() const;
    quint16 tlsPort() const { return tlsPort_; }
    // mqtts://127.0.0.1:tlsPort().
    QString tlsUrl() const;
    // Why start failed, or what the broker said.
    QString errorString() const { return error_; }

  private:
    bool launch();
    bool writeConfig(const QString& extra);

    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    quint16 tlsPort_ = 0;
    QString error_;
};
