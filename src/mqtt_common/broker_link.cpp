// SPDX-License-Identifier: MIT
#include "mqtt_common/broker_link.h"

#include "cli/sentences.h"
#include "mqtt_common/reconnect_delay.h"

#include <QRandomGenerator>

namespace mqtt {
namespace {

// "cannot reach the broker mqtt://x:1883: Connection refused" and the like,
// with the pause that follows.
QString withRetry(const QString& line, std::chrono::milliseconds delay)
{
    return QStringLiteral("%1; trying again in %2 s")
        .arg(line, QString::number(static_cast<double>(delay.count()) / 1000.0, 'f', 1));
}

QString withReason(const QString& start, const QString& reason)
{
    // Without a reason the line ends cleanly instead of with a colon and nothing after it.
    return reason.isEmpty() ? start : QStringLiteral("%1: %2").arg(start, cli::clause(reason));
}

} // namespace

BrokerLink::BrokerLink(const Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings), client_(settings.client)
{
    connect(&client_, &MosquittoClient::connected, this, &BrokerLink::onConnected);
    connect(&client_, &MosquittoClient::refused, this, &BrokerLink::onRefused);
    connect(&client_, &MosquittoClient::disconnected, this, &BrokerLink::onDisconnected);
    connect(&client_, &MosquittoClient::sessionTakenOver, this, [this] {
        // Not a loss: trying again would take the board back from the newer client.
        retry_.stop();
        setState(State::Closed);
        Q_EMIT takenOver();
    });
    // Each failed attempt starts the timer anew with its own delay, so it must not repeat by
    // itself.
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &BrokerLink::attempt);
}

// A returned text means the link is Closed and will not try again. Nothing returned means that
// attempts are under way, and their outcome comes by signal.
std::optional<QString> BrokerLink::start()
{
    // No broker can help a client that could not be made.
    if (!client_.setupError().isEmpty()) {
        setState(State::Closed);
        return client_.setupError();
    }
    setState(State::Connecting);
    if (client_.connectToBroker())
        return std::nullopt;
    // Without wait, a first attempt that fails at once ends the link; with wait it is logged and
    // retried like any later one.
    if (!settings_.wait) {
        setState(State::Closed);
        return unreachable(client_.errorString());
    }
    attemptFailed(withReason(QStringLiteral("cannot reach the broker %1").arg(brokerText()),
                             client_.errorString()));
    return std::nullopt;
}

void BrokerLink::close()
{
    untoldLoss_.clear();
    retry_.stop();
    if (state_ == State::Closed)
        return;
    // The state is Closed before the client disconnects, so the disconnection this causes is
    // ignored by onDisconnected and starts no new attempt.
    setState(State::Closed);
    client_.disconnectFromBroker();
}

void BrokerLink::attempt()
{
    if (state_ == State::Closed)
        return;
    setState(State::Connecting);
    // A failure at once takes the same path as one reported later. The state is Connecting, so it
    // is not mistaken for a loss.
    if (!client_.connectToBroker())
        onDisconnected(client_.errorString());
}

void BrokerLink::onConnected()
{
    if (state_ == State::Closed)
        return;
    everConnected_ = true;
    failedAttempts_ = 0;
    // Forgetting the last line lets the same failure be logged again in the next outage.
    lastTold_.clear();
    setState(State::Connected);
    Q_EMIT connected();
    // With confirmsConnections set, being connected is not enough: an untold loss waits until
    // connectionKept is called or until a later attempt fails.
    if (!settings_.confirmsConnections)
        connectionKept();
}

void BrokerLink::connectionKept()
{
    // The loss is told without a retry time, since the link is back. It is emptied as it is read,
    // so it is told once.
    if (!untoldLoss_.isEmpty())
        Q_EMIT logLine(std::exchange(untoldLoss_, QString()));
}

void BrokerLink::onRefused(const QString& reason)
{
    if (state_ == State::Closed)
        return;
    // The disconnection that follows a refusal is the same event.
    refused_ = true;
    const QString line = withReason(
        QStringLiteral("the broker %1 refused the connection").arg(brokerText()), reason);
    if (!everConnected_) {
        // Trying the same name and password again cannot help.
        giveUp(QStringLiteral("%1. Check --username and the password (--password-file or "
                              "RELAY_MQTT_PASSWORD).")
                   .arg(line));
        return;
    }
    attemptFailed(line);
}

void BrokerLink::onDisconnected(const QString& reason)
{
    if (state_ == State::Closed)
        return;
    // The flag is cleared as it is read, so it swallows one disconnection and the next counts
    // again.
    if (std::exchange(refused_, false))
        return;
    if (state_ == State::Connected) {
        untoldLoss_ = withReason(QStringLiteral("lost the broker %1").arg(brokerText()), reason);
        // The state must still be Connected here: attemptFailed tells a loss from a failed attempt
        // by it.
        attemptFailed(QString());
        return;
    }
    if (!everConnected_ && !settings_.wait) {
        giveUp(unreachable(reason));
        return;
    }
    attemptFailed(
        withReason(QStringLiteral("cannot reach the broker %1").arg(brokerText()), reason));
}

// line is empty for a loss, which is told later (untoldLoss_).
void BrokerLink::attemptFailed(const QString& line)
{
    const bool wasConnected = state_ == State::Connected;
    // The count is raised after use, so the first failure after a connection asks for the delay of
    // attempt 0.
    const auto delay =
        reconnectDelay(failedAttempts_++, QRandomGenerator::global()->generateDouble());
    // The time is set before setState, so whoever hears stateChanged finds the new attempt's time
    // in place.
    nextAttempt_ = QDateTime::currentDateTimeUtc().addMSecs(delay.count());
    retry_.start(delay);
    // After a loss, the first call logs nothing. If the next attempt fails too, the second call
    // logs the loss with the new delay. Its own reason goes into lastTold_, so further attempts
    // that fail the same way stay silent until the reason changes.
    if (!wasConnected && !untoldLoss_.isEmpty()) {
        // The loss, then, with the reason the attempt after it failed kept quiet.
        lastTold_ = line;
        Q_EMIT logLine(withRetry(std::exchange(untoldLoss_, QString()), delay));
    } else if (!line.isEmpty() && line != lastTold_) {
        lastTold_ = line;
        Q_EMIT logLine(withRetry(line, delay));
    }
    setState(State::Down);
    if (wasConnected)
        Q_EMIT lost();
}

void BrokerLink::giveUp(const QString& message)
{
    retry_.stop();
    // Closed comes before the disconnection, as in close(), so that onDisconnected ignores it.
    // failed is emitted last, when the link has already come to rest.
    setState(State::Closed);
    client_.disconnectFromBroker();
    Q_EMIT failed(message);
}

void BrokerLink::setState(State state)
{
    // Down twice in a row still moves the next attempt.
    if (state_ == state && state != State::Down)
        return;
    state_ = state;
    Q_EMIT stateChanged();
}

QString BrokerLink::unreachable(const QString& reason) const
{
    const QString start =
        withReason(QStringLiteral("cannot reach the broker %1").arg(brokerText()), reason);
    // A failure in TLS means that the broker's address did answer, so the advice turns to the
    // certificate instead of --broker.
    if (client_.failedInTls())
        return QStringLiteral("%1. Check that --ca-file holds the authority that signed the "
                              "broker's certificate and that the certificate names %2.")
            .arg(start, settings_.client.host);
    return QStringLiteral("%1. Check --broker and that the broker runs.").arg(start);
}

} // namespace mqtt
