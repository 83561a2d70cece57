// SPDX-License-Identifier: MIT
#pragma once

#include "mqtt/board_line.h"
#include "mqtt/options.h"
#include "mqtt/plan.h"
#include "mqtt/warning_limit.h"
#include "mqtt_common/broker_link.h"

#include <QObject>
#include <QTextStream>
#include <QTimer>
#include <map>
#include <optional>

namespace mqtt {

// The exit status of a bridge that another bridge took the board from: a
// service manager restarting it would only take the board back.
inline constexpr int kTakenOverStatus = 3;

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
    void onSubscribed(int messageId);
    void onMessage(const QString& topic, const QByteArray& payload, bool retained);
    void onFrameSent(const QueuedFrame& sent);
    void onClaim(const QByteArray& claim);
    // Another bridge's claim while this one holds the board: it gives way.
    void givesWay(const QString& other);
    // The broker ended the connection for another with this client id.
    void takenOver();
    void onPortLost(const QString& reason, bool waiting);
    void onPortBack();
    void finishRestore();
    // Sends what the board's power-on rules say; restored holds the states
    // to go back to for the channels whose rule is "restore".
    void applyPowerOn(const std::map<int, bool>& restored);
    void publishAvailability();
    void publishDiscovery();
    void finishStop();
    void log(const QString& line);
    void warn(const QString& warning);
    void fail(const QString& message, int status = 1);

    Options options_;
    Topics topics_;
    QTextStream& err_;
    BoardLine line_;
    // This run's id: in its client id and its claim.
    QString run_;
    BrokerLink link_;
    MosquittoClient& client_;
    WarningLimit warnings_;
    bool stopping_ = false;
    bool finished_ = false;
    // The status finished() gives once the goodbye is out.
    int exitStatus_ = 0;
    bool restorePending_ = false;
    int commandSubscription_ = -1;
    // Channel -> its retained state, while restoring.
    std::map<int, bool> restored_;
    // Channel -> the state last published (sent to the board, or restored
    // for a board not there yet): for a board that comes back, and told
    // again at every connect, as the broker may have lost it or never had
    // it while the link was down.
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
