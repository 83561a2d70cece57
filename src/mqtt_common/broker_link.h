// SPDX-License-Identifier: MIT
#pragma once

#include "mqtt_common/mosquitto_client.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

namespace mqtt {

// A program's one link to its broker, as relay-mqtt and relay-web both keep
// it: it connects, and after a loss or a refusal tries again with a growing,
// jittered pause of at most a few seconds, tells each of these in one
// worded line, and says where it stands for a page to show. Whoever uses it
// publishes what others must know (availability, config, every known state)
// and subscribes on connected(), at every connect, before taking commands.
class BrokerLink : public QObject
{
    Q_OBJECT

  public:
    struct Settings
    {
        MosquittoClient::Settings client;
        // The broker as the user named it, for every message.
        QString brokerText;
        // Keep trying when the broker cannot be reached at start (--wait)
        // rather than end.
        bool wait = false;
        // The user tells connectionKept() once a new connection is its own:
        // a broker may end a connection for another client with the same
        // client id without a word, and the loss is then no loss to tell.
        bool confirmsConnections = false;
    };

    enum class State {
        // The first attempt, or a later one, is under way.
        Connecting,
        Connected,
        // Not connected; the next attempt is at nextAttempt().
        Down,
        // Stopped, refused at start or taken over: no attempt follows.
        Closed,
    };

    explicit BrokerLink(const Settings& settings, QObject* parent = nullptr);

    // Starts connecting. Why the link cannot start (a client that could not
    // be made, a broker not there without --wait); nothing when it runs.
    std::optional<QString> start();
    // Says goodbye to the broker (which then keeps the will to itself) and
    // makes no more attempts.
    void close();
    // The connection made last is this program's own: a loss before it is
    // told now (with confirmsConnections; otherwise at every connect).
    void connectionKept();

    MosquittoClient& client() { return client_; }
    bool isConnected() const { return state_ == State::Connected; }
    State state() const { return state_; }
    // When the next attempt starts, while Down.
    QDateTime nextAttempt() const { return nextAttempt_; }
    const QString& brokerText() const { return settings_.brokerText; }

  Q_SIGNALS:
    // Connected, first or again: publish and subscribe now.
    void connected();
    // A connection that was up ended; another attempt follows.
    void lost();
    // Any change of state() or nextAttempt().
    void stateChanged();
    // The link gave up for good (a refusal at start, a broker not there at
    // start without --wait): message says why and what to do.
    void failed(const QString& message);
    // Another client connected with this client id and the broker ended
    // this connection; no attempt follows.
    void takenOver();
    // One line for the program's log, in the programs' voice.
    void logLine(const QString& line);

  private:
    void onConnected();
    void onRefused(const QString& reason);
    void onDisconnected(const QString& reason);
    void attemptFailed(const QString& line);
    void attempt();
    void setState(State state);
    void giveUp(const QString& message);
    QString unreachable(const QString& reason) const;

    Settings settings_;
    MosquittoClient client_;
    State state_ = State::Connecting;
    QTimer retry_;
    QDateTime nextAttempt_;
    int failedAttempts_ = 0;
    bool everConnected_ = false;
    bool refused_ = false;
    // The last failure told in the log: the same again is not repeated
    // every few seconds of a long outage.
    QString lastTold_;
    // A loss not told yet: told when the next attempt fails or the next
    // connection is kept, never when another client took the connection.
    QString untoldLoss_;
};

} // namespace mqtt
