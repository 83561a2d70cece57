// SPDX-License-Identifier: MIT
#include "mosquitto_broker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <unistd.h>

namespace {

// A port the system just handed out and took back is free for the broker
// in all likelihood; a clash shows as the broker failing to start.
quint16 freeLoopbackPort()
{
    // Port 0 lets the system choose. The probe stops listening when it goes out of scope, which
    // frees the port for the broker; a result of 0 means failure and is caught in launch().
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

MosquittoBroker::MosquittoBroker()
{
    process_.setProgram(QStringLiteral("mosquitto"));
    // The broker logs to stderr; merged into one channel, that text is what launch() reads for its
    // error message.
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

MosquittoBroker::~MosquittoBroker()
{
    stop();
}

QString MosquittoBroker::url() const
{
    return QStringLiteral("mqtt://127.0.0.1:%1").arg(port_);
}

QString MosquittoBroker::tlsUrl() const
{
    return QStringLiteral("mqtts://127.0.0.1:%1").arg(tlsPort_);
}

// Needs port_ set beforehand. The extra text lands below the plain listener, so listener settings
// in it apply to that one until it opens a listener of its own.
bool MosquittoBroker::writeConfig(const QString& extra)
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary directory");
        return false;
    }
    QFile config(dir_.filePath(QStringLiteral("mosquitto.conf")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error_ = config.errorString();
        return false;
    }
    // Started as root, mosquitto would become the mosquitto user, who cannot
    // read this private directory.
    if (::geteuid() == 0)
        config.write("user root\n");
    // The extra text is filled in last, so a percent sign and digit inside it are not taken for a
    // place marker.
    config.write(QStringLiteral("listener %1 127.0.0.1\n"
                                "persistence false\n"
                                "log_dest stderr\n"
                                "log_type error\n"
                                "log_type warning\n"
                                "%2")
                     .arg(port_)
                     .arg(extra)
                     .toUtf8());
    return true;
}

// When the config cannot be written, launch() is skipped and error_ keeps the reason.
bool MosquittoBroker::start(const QString& extraConfig)
{
    port_ = freeLoopbackPort();
    return writeConfig(QStringLiteral("allow_anonymous true\n") + extraConfig) && launch();
}

bool MosquittoBroker::startWithTls(const QString& certificate, const QString& key)
{
    port_ = freeLoopbackPort();
    tlsPort_ = freeLoopbackPort();
    // The first probe has already let go of its port, so the system may hand out the same number
    // again; two listeners cannot share it.
    if (tlsPort_ == port_)
        tlsPort_ = freeLoopbackPort();
    // The certificate settings belong to the listener above them.
    return writeConfig(QStringLiteral("allow_anonymous true\n"
                                      "listener %1 127.0.0.1\n"
                                      "certfile %2\n"
                                      "keyfile %3\n")
                           .arg(tlsPort_)
                           .arg(certificate, key)) &&
           launch();
}

bool MosquittoBroker::startWithPassword(const QString& user, const QString& password)
{
    port_ = freeLoopbackPort();
    const QString passwordFile = dir_.filePath(QStringLiteral("passwords"));
    QProcess passwd;
    // The -b option takes the password from the arguments instead of prompting, and -c creates the
    // file, which must exist before the broker reads its config.
    passwd.start(QStringLiteral("mosquitto_passwd"),
                 {QStringLiteral("-c"), QStringLiteral("-b"), passwordFile, user, password});
    if (!passwd.waitForFinished(30000) || passwd.exitCode() != 0) {
        error_ = QStringLiteral("mosquitto_passwd failed: ") +
                 QString::fromLocal8Bit(passwd.readAllStandardError());
        return false;
    }
    return writeConfig(
               QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwordFile)) &&
           launch();
}

bool MosquittoBroker::launch()
{
    if (port_ == 0) {
        error_ = QStringLiteral("no free loopback port");
        return false;
    }
    process_.setArguments({QStringLiteral("-c"), dir_.filePath(QStringLiteral("mosquitto.conf"))});
    process_.start();
    if (!process_.waitForStarted(30000)) {
        error_ = QStringLiteral("cannot start mosquitto: ") + process_.errorString();
        return false;
    }
    // Ready once it accepts a connection.
    const QDeadlineTimer deadline(30000);
    // Each round first checks that the broker still runs, so that an early end is reported with
    // its own output instead of as a timeout. Only the plain port is tried, also when there is a
    // TLS listener.
    while (!deadline.hasExpired()) {
        if (process_.state() != QProcess::Running) {
            error_ =
                QStringLiteral("mosquitto ended: ") + QString::fromLocal8Bit(process_.readAll());
            return false;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port_);
        if (socket.waitForConnected(1000))
            return true;
        // This is the pause between attempts, since a refused connection returns at once. It also
        // lets QProcess notice that the child has ended, which state() would not show without an
        // event loop running.
        process_.waitForReadyRead(50);
    }
    error_ = QStringLiteral("mosquitto does not accept connections on port %1").arg(port_);
    return false;
}

// The config file and port_ are left as they were, so clients find the broker at the same address.
// With persistence off, retained messages do not survive this.
bool MosquittoBroker::restart()
{
    stop();
    return launch();
}

// Does nothing when no broker runs, so the destructor can call it in any state. A broker that has
// not ended 10 s after the terminate request is killed, and the last wait collects it; port_ stays
// set for restart().
void MosquittoBroker::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(10000))
        process_.kill();
    process_.waitForFinished(5000);
}
