// SPDX-License-Identifier: MIT
#include "mqtt/bridge.h"

#include "cli/messages.h"
#include "cli/sentences.h"
#include "frame/byte_text.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QUuid>
#include <algorithm>

namespace mqtt {
namespace {

const QByteArray kOnline = QByteArrayLiteral("online");
const QByteArray kOffline = QByteArrayLiteral("offline");
// Discovery, states and availability must reach the broker: QoS 1.
constexpr int kSureDelivery = 1;

BrokerLink::Settings linkSettings(const Options& options, const QString& password,
                                  const Topics& topics, const QString& run)
{
    BrokerLink::Settings settings;
    settings.client.host = options.broker.host;
    settings.client.port = options.broker.port;
    settings.client.tls = options.broker.tls;
    settings.client.caFile = options.caFile;
    // The prefix, as two sites on one broker may each have a board "hall";
    // and the run, as a broker ends a connection for a newer one with the
    // same client id without a word: the bridge that lost the board would
    // take it back at its next attempt, and the board would change hands
    // over and over. The claim settles which bridge holds the board.
    settings.client.clientId = QStringLiteral("relay-mqtt-%1-%2").arg(topics.board(), run.left(8));
    settings.client.username = options.username;
    settings.client.password = password;
    settings.client.willTopic = topics.availability();
    settings.client.willPayload = kOffline;
    settings.brokerText = options.broker.text();
    settings.wait = options.wait;
    // Whether a new connection is this run's is known once its claim is.
    settings.confirmsConnections = true;
    return settings;
}

} // namespace

Bridge::Bridge(const Options& options, const QString& password, QTextStream& err, QObject* parent)
    : QObject(parent),
      options_(options), topics_{options.topicPrefix, options.boardId, options.discoveryPrefix},
      err_(err), line_(options.device, options.gap, options.rules),
      run_(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      link_(linkSettings(options, password, topics_, run_)), client_(link_.client()),
      warnings_(5, std::chrono::minutes(1)),
      restorePending_(std::find(options.rules.powerOn.begin(), options.rules.powerOn.end(),
                                rules::PowerOn::Restore) != options.rules.powerOn.end()),
      claim_(bridgeClaim(QCoreApplication::applicationPid(), QSysInfo::machineHostName(), run_))
{
    connect(&link_, &BrokerLink::connected, this, &Bridge::onConnected);
    connect(&link_, &BrokerLink::logLine, this, &Bridge::log);
    connect(&link_, &BrokerLink::failed, this, [this](const QString& message) { fail(message); });
    connect(&link_, &BrokerLink::takenOver, this, &Bridge::takenOver);
    connect(&client_, &MosquittoClient::subscribed, this, &Bridge::onSubscribed);
    connect(&client_, &MosquittoClient::messageReceived, this, &Bridge::onMessage);
    connect(&client_, &MosquittoClient::published, this, [this] {
        if (stopping_ && client_.allPublished())
            finishStop();
    });
    connect(&line_, &BoardLine::frameSent, this, &Bridge::onFrameSent);
    connect(&line_, &BoardLine::lost, this, &Bridge::onPortLost);
    connect(&line_, &BoardLine::reopened, this, &Bridge::onPortBack);
    connect(&line_, &BoardLine::stalled, this, [this](std::size_t waiting) {
        warn(QStringLiteral("%1 is not taking bytes; %2 waiting frames (the latest wish for each "
                            "channel) go out when it does, each within a minute or not at all")
                 .arg(line_.device())
                 .arg(waiting));
    });
    connect(&line_, &BoardLine::wishesGivenUp, this,
            [this](const std::vector<QueuedFrame>& untaken) {
                QStringList frames;
                for (const QueuedFrame& frame : untaken)
                    frames << frame::frameText(frame.bytes);
                warn(QStringLiteral("%1 took no bytes for a minute: %2 not sent and no state "
                                    "changed")
                         .arg(line_.device(), frames.join(QStringLiteral(", "))));
            });
    connect(&line_, &BoardLine::stallOver, this, [this](std::size_t waiting) {
        log(QStringLiteral("%1 takes bytes again; the frames that waited (%2) go out now")
                .arg(line_.device())
                .arg(waiting));
    });
    connect(&line_, &BoardLine::received, this, [this](const QByteArray& bytes) {
        if (client_.isConnected())
            client_.publish(topics_.received(), receivedPayload(bytes), 0, false);
    });

    stopDeadline_.setSingleShot(true);
    connect(&stopDeadline_, &QTimer::timeout, this, &Bridge::finishStop);
}

std::optional<int> Bridge::start()
{
    // No broker can help a client that could not be made.
    if (!client_.setupError().isEmpty()) {
        err_ << cli::messageLine(client_.setupError()) << Qt::endl;
        return 1;
    }
    if (line_.open()) {
        // Restored states come from the broker: those wait for it.
        if (!restorePending_)
            applyPowerOn({});
    } else {
        if (!options_.waitForPort) {
            err_ << cli::messageLine(line_.errorString()) << Qt::endl;
            return 1;
        }
        log(QStringLiteral("%1; waiting for it (--wait)").arg(cli::clause(line_.errorString())));
        line_.waitForDevice();
    }
    if (const auto problem = link_.start()) {
        err_ << cli::messageLine(*problem) << Qt::endl;
        return 1;
    }
    return std::nullopt;
}

void Bridge::onConnected()
{
    // The claim first: its retained message, if any, comes before the
    // command subscription is acknowledged, and before any command. The
    // board's availability is watched too, to correct a bridge that gave
    // way and said offline on its way out.
    claimSeen_ = false;
    client_.subscribe(topics_.bridge(), kSureDelivery);
    client_.subscribe(topics_.availability(), kSureDelivery);
    if (restorePending_) {
        restored_.clear();
        client_.subscribe(topics_.stateFilter(), 0);
    }
    if (options_.discovery)
        publishDiscovery();
    // Everything others must know, before any command is taken: the names
    // and rules before availability, so that whoever sees the board online
    // has them; and every state this run has published, which the broker
    // may have lost (restarted without persistence) or never had (sent
    // while the link was down).
    BoardConfig config{options_.names, boardModel(), QStringLiteral(RELAY_VERSION)};
    config.pulses = options_.rules.pulses;
    config.interlocks = options_.rules.interlocks;
    config.deadTime = options_.rules.deadTime;
    client_.publish(topics_.config(), configPayload(config), kSureDelivery, true);
    for (const auto& [channel, on] : published_)
        client_.publish(topics_.channelState(channel), statePayload(on), kSureDelivery, true);
    publishAvailability();
    // The broker answers subscriptions in order and sends a subscription's
    // retained messages before it answers the next one: once this one is
    // acknowledged every retained state has arrived.
    client_.subscribe(topics_.pulseSetFilter(), kSureDelivery);
    commandSubscription_ = client_.subscribe(topics_.setFilter(), kSureDelivery);
    if (options_.discovery)
        client_.subscribe(topics_.homeAssistantStatus(), kSureDelivery);
}

void Bridge::onSubscribed(int messageId)
{
    if (messageId != commandSubscription_ || stopping_)
        return;
    // Every retained message of the claim has come by now, and no other
    // bridge holds the board: the connection is this run's. No claim, or
    // one of an earlier run (a restarted bridge takes over its own stale
    // session): this run claims the board.
    link_.connectionKept();
    log(QStringLiteral("connected to %1 as board %2 (topics %3/...)")
            .arg(options_.broker.text(), options_.boardId, topics_.board()));
    if (!claimSeen_)
        client_.publish(topics_.bridge(), claim_, kSureDelivery, true);
    if (restorePending_)
        finishRestore();
}

void Bridge::onClaim(const QByteArray& claim)
{
    if (claim == claim_) {
        claimSeen_ = true;
        claimHeld_ = true;
        return;
    }
    // Nobody's claim (emptied by a clean-up of retained messages, or any
    // other text): the board stays this run's, and it says so again.
    if (!isBridgeClaim(claim)) {
        if (claimHeld_)
            client_.publish(topics_.bridge(), claim_, kSureDelivery, true);
        return;
    }
    claimSeen_ = true;
    // Another bridge's claim after this one held the board: a newer bridge
    // connected with the same board id, and the board is its now.
    if (claimHeld_) {
        givesWay(QString::fromUtf8(claim.left(claim.indexOf(' '))));
        return;
    }
    // Before this run held it: a stale claim, replaced once subscribed.
    claimSeen_ = false;
}

void Bridge::givesWay(const QString& other)
{
    // Its "offline" leaves no board online with nobody behind it; the newer
    // bridge, watching the board's availability, says online again.
    log(QStringLiteral("another bridge (%1) took over board %2 at %3; this one ends")
            .arg(other, options_.boardId, options_.broker.text()));
    exitStatus_ = kTakenOverStatus;
    stop();
}

void Bridge::takenOver()
{
    // The broker ended this connection for the newer one: nothing can be
    // published any more, and the board's availability is the newer's to tell.
    fail(QStringLiteral("another bridge took over board %1 at %2; this one ends")
             .arg(options_.boardId, options_.broker.text()),
         kTakenOverStatus);
}

void Bridge::finishRestore()
{
    restorePending_ = false;
    client_.unsubscribe(topics_.stateFilter());
    log(QStringLiteral("restoring %1 channels from their retained states").arg(restored_.size()));
    // Kept as what was last published, for a board that is not there yet.
    for (const auto& [channel, on] : std::exchange(restored_, {}))
        published_.try_emplace(channel, on);
    applyPowerOn(published_);
}

void Bridge::applyPowerOn(const std::map<int, bool>& restored)
{
    if (!line_.isOpen())
        return;
    for (const rules::Command& command : rules::powerOnCommands(options_.rules, restored))
        line_.submit(command);
}

void Bridge::onMessage(const QString& topic, const QByteArray& payload, bool retained)
{
    if (finished_)
        return;
    if (topic == topics_.bridge()) {
        onClaim(payload);
        return;
    }
    if (topic == topics_.availability()) {
        // A bridge that gave way said offline as it left; a retained
        // offline is only an earlier run's, told over at connect.
        if (!retained && payload == kOffline && claimHeld_ && line_.isOpen() && !stopping_)
            publishAvailability();
        return;
    }
    if (restorePending_) {
        if (const auto frame = restoredFrame(topics_, topic, payload)) {
            restored_[frame->state->channel] = frame->state->on;
            return;
        }
    }
    if (options_.discovery && topic == topics_.homeAssistantStatus()) {
        if (payload == kOnline)
            publishDiscovery();
        return;
    }
    const auto command = commandForMessage(topics_, topic, payload, options_.allowRaw);
    if (!command)
        return;
    if (const auto* refused = std::get_if<Refusal>(&*command)) {
        warn(refused->message);
        return;
    }
    // A retained command would switch the relays again at every reconnect.
    if (retained) {
        warn(QStringLiteral("%1: retained command ignored, nothing sent; publish commands "
                            "without the retain flag")
                 .arg(topic));
        return;
    }
    if (!line_.isOpen()) {
        warn(QStringLiteral("%1: %2 is not open, nothing sent and no state changed")
                 .arg(topic, line_.device()));
        return;
    }
    const rules::Plan plan = line_.submit(std::get<rules::Command>(*command));
    if (const auto* refused = std::get_if<rules::Refusal>(&plan))
        warn(QStringLiteral("%1: %2, nothing sent").arg(topic, refused->reason));
    else if (const QString& notice = std::get<rules::Schedule>(plan).notice; !notice.isEmpty())
        log(QStringLiteral("%1: %2").arg(topic, notice));
}

void Bridge::onFrameSent(const QueuedFrame& sent)
{
    if (sent.state)
        published_[sent.state->channel] = sent.state->on;
    if (sent.state && client_.isConnected())
        client_.publish(topics_.channelState(sent.state->channel), statePayload(sent.state->on),
                        kSureDelivery, true);
}

void Bridge::onPortLost(const QString& reason, bool waiting)
{
    const std::size_t dropped = line_.dropQueued();
    const QString notSent =
        dropped == 0 ? QString() : QStringLiteral(" (%1 queued frames not sent)").arg(dropped);
    // A pseudo-terminal's number goes to the next terminal opened: that line
    // is somebody else's, never the board back.
    log(waiting
            ? QStringLiteral("%1%2; waiting for it to come back").arg(cli::clause(reason), notSent)
            : QStringLiteral("%1%2; it cannot come back under its name: name a link to it "
                             "with --port to have it reopened")
                  .arg(cli::clause(reason), notSent));
    publishAvailability();
}

void Bridge::onPortBack()
{
    log(QStringLiteral("%1 is open again").arg(line_.device()));
    publishAvailability();
    // A board that comes back (or comes at last) starts as its rules say,
    // "restore" going back to what was last published.
    if (!restorePending_)
        applyPowerOn(published_);
}

void Bridge::publishAvailability()
{
    if (client_.isConnected())
        client_.publish(topics_.availability(), line_.isOpen() ? kOnline : kOffline, kSureDelivery,
                        true);
}

void Bridge::publishDiscovery()
{
    if (!client_.isConnected())
        return;
    const QString version = QStringLiteral(RELAY_VERSION);
    for (int channel = 1; channel <= frame::kChannelCount; ++channel)
        client_.publish(
            topics_.discoveryConfig(channel),
            discoveryPayload(topics_, channel, channelName(options_.names, channel), version),
            kSureDelivery, true);
}

void Bridge::stop()
{
    if (stopping_)
        return;
    stopping_ = true;
    line_.dropQueued();
    line_.close();
    if (!client_.isConnected()) {
        finishStop();
        return;
    }
    client_.publish(topics_.availability(), kOffline, kSureDelivery, true);
    // A broker that does not acknowledge within this time gets the last will instead.
    stopDeadline_.start(2000);
}

void Bridge::finishStop()
{
    if (std::exchange(finished_, true))
        return;
    stopDeadline_.stop();
    link_.close();
    Q_EMIT finished(exitStatus_);
}

void Bridge::log(const QString& line)
{
    err_ << cli::messageLine(line) << Qt::endl;
}

void Bridge::warn(const QString& warning)
{
    if (const auto line = warnings_.admit(warning, WarningLimit::Clock::now()))
        log(*line);
}

void Bridge::fail(const QString& message, int status)
{
    log(message);
    if (std::exchange(finished_, true))
        return;
    stopping_ = true;
    line_.dropQueued();
    line_.close();
    link_.close();
    Q_EMIT finished(status);
}

} // namespace mqtt
