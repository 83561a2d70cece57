// SPDX-License-Identifier: MIT
#pragma once

#include "mqtt/board_line.h"
#include "mqtt/options.h"
#include "mqtt/plan.h"
#include "mqtt/warning_limit.h"
#include "mqtt_common/mosquitto_client.h"

#include <QObject>
#include <QTextStream>
#include <QTimer>
#include <map>
#include <optional>

namespace mqtt {

// One board on one broker: commands from the broker become paced frames on
// the line, sent frames become retained states, what the board says is
// published, and availability follows both the port and the connection.
class Bridge : public QObject
{
    Q_OBJECT

  public:
    // options has its board id worked out; password is the one to use.
    Bridge(const Options& options, const QString& password, QTextStream& err,
           QObject* parent = nullptr);

    // Opens the port and starts connecting. The exit status when the bridge
    // cannot start (and --wait was not given); nothing when it runs.
    std::optional<int> start();
    // Publishes offline, lets the last frame out, closes the port and
    // disconnects; finished(0) follows.
    void stop();

  Q_SIGNALS:
    void finished(int status);

  private:
    void onConnected();
    void onRefused(const QString& reason);
    void onDisconnected(const QString& reason);
    void onSubscribed(int messageId);
    void onMessage(const QString& topic, const QByteArray& payload, bool retained);
    void onFrameSent(const QueuedFrame& sent);
    void onClaim(const QByteArray& claim);
    // Ends with status 1: a newer bridge (other, when known) serves the board.
    void takenOver(const QString& other);
    void onPortLost(const QString& reason, bool waiting);
    void onPortBack();
    void connectLater();
    void finishRestore();
    // Sends what the board's power-on rules say; restored holds the states
    // to go back to for the channels whose rule is "restore".
    void applyPowerOn(const std::map<int, bool>& restored);
    void publishAvailability();
    void publishDiscovery();
    void finishStop();
    // The one line for a broker that cannot be reached at start.
    QString unreachableBroker(const QString& reason) const;
    void log(const QString& line);
    void warn(const QString& warning);
    void fail(const QString& message);

    Options options_;
    Topics topics_;
    QTextStream& err_;
    BoardLine line_;
    MosquittoClient client_;
    WarningLimit warnings_;
    QTimer reconnect_;
    int failedAttempts_ = 0;
    bool everConnected_ = false;
    bool refused_ = false;
    bool stopping_ = false;
    bool finished_ = false;
    bool restorePending_ = false;
    int commandSubscription_ = -1;
    // Channel -> its retained state, while restoring.
    std::map<int, bool> restored_;
    // Channel -> the state last published, for a board that comes back.
    std::map<int, bool> published_;
    QTimer stopDeadline_;
    // This run's claim on the board at the broker, and whether the broker
    // has given it back (this run held the board).
    QByteArray claim_;
    bool claimHeld_ = false;
    // Whether a claim has come on the current connection.
    bool claimSeen_ = false;
};

} // namespace mqtt
