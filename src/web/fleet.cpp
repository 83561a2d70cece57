// SPDX-License-Identifier: MIT
#include "web/fleet.h"

#include "mqtt_common/broker_address.h"
#include "mqtt_common/topics.h"

#include <QStringList>

namespace web {
namespace {

// "5" as a channel number; nothing for anything else.
std::optional<int> channelLevel(const QString& level)
{
    bool ok = false;
    const int channel = level.toInt(&ok);
    // toInt() also accepts spellings such as "05" or "+5"; comparing with the number written back
    // rejects them, so each channel has just one topic.
    if (!ok || channel < 1 || channel > frame::kChannelCount || level != QString::number(channel))
        return std::nullopt;
    return channel;
}

} // namespace

std::optional<StateReport> stateReport(const QString& prefix, const QString& topic,
                                       const QByteArray& payload)
{
    // The slash belongs to the match: with prefix "relay", a topic under "relays/" must not pass.
    const QString start = prefix + u'/';
    if (!topic.startsWith(start))
        return std::nullopt;
    const QStringList levels = topic.mid(start.size()).split(u'/');
    if (levels.size() != 3 || levels[2] != u"state" || !mqtt::isValidBoardId(levels[0]))
        return std::nullopt;
    const auto channel = channelLevel(levels[1]);
    const auto on = mqtt::switchValue(payload);
    if (!channel || !on)
        return std::nullopt;
    return StateReport{levels[0], *channel, *on};
}

QStringList Fleet::subscriptions() const
{
    // The broker sends each subscription's retained messages in turn: names
    // and states first, so that a board seen online is complete.
    return {prefix_ + QStringLiteral("/+/config"), prefix_ + QStringLiteral("/+/+/state"),
            prefix_ + QStringLiteral("/+/availability"), prefix_ + QStringLiteral("/+/received")};
}

const Board* Fleet::board(const QString& id) const
{
    const auto found = boards_.find(id);
    return found == boards_.end() ? nullptr : &found->second;
}

std::vector<Change> Fleet::forget(const QString& id)
{
    // erase() returns how many boards it removed, so an unknown id reports no change.
    if (boards_.erase(id) == 0)
        return {};
    return {{Change::Kind::Gone, id}};
}

std::vector<Change> Fleet::brokerConnected()
{
    if (broker_.connected)
        return {};
    broker_.connected = true;
    broker_.nextAttempt = {};
    return {{Change::Kind::Broker, {}}};
}

std::vector<Change> Fleet::brokerDown(const QDateTime& nextAttempt)
{
    std::vector<Change> changes;
    // Repeating the same next attempt while already down is no news; a new time is.
    if (broker_.connected || broker_.nextAttempt != nextAttempt)
        changes.push_back({Change::Kind::Broker, {}});
    broker_.connected = false;
    broker_.nextAttempt = nextAttempt;
    for (auto& [id, board] : boards_) {
        // Tests whether a value is held, not whether it is true: boards known to be offline become
        // unknown as well.
        if (board.online) {
            board.online.reset();
            changes.push_back({Change::Kind::Online, id});
        }
    }
    return changes;
}

void Fleet::expectPulse(const QString& id, int channel, std::chrono::milliseconds length)
{
    // A request for an unknown board or a channel out of range is dropped. A second request before
    // the state changes replaces the first length.
    const auto found = boards_.find(id);
    if (found != boards_.end() && channel >= 1 && channel <= frame::kChannelCount)
        found->second.pulseAsked[channel - 1] = length;
}

// Checks the topic in full before touching boards_, so that a stray message cannot create a board.
// Then it finds or adds the board and updates the part its topic names. The caller gets the
// changes in the order they arose.
std::vector<Change> Fleet::apply(const QString& topic, const QByteArray& payload,
                                 const QDateTime& now)
{
    const QString start = prefix_ + u'/';
    if (!topic.startsWith(start))
        return {};
    const QStringList levels = topic.mid(start.size()).split(u'/');
    // Two levels are a message about the whole board, <id>/availability; three are a channel's,
    // <id>/5/state.
    if (levels.size() < 2 || levels.size() > 3 || !mqtt::isValidBoardId(levels[0]))
        return {};
    const QString& id = levels[0];
    const QString& last = levels.last();
    std::optional<int> channel;
    if (levels.size() == 3) {
        channel = channelLevel(levels[1]);
        if (!channel || last != u"state")
            return {};
    } else if (last != u"availability" && last != u"config" && last != u"received") {
        return {};
    }

    // An empty message clears a retained one: it brings no board of its own.
    if (payload.isEmpty() && !boards_.contains(id))
        return {};
    // Only boards not yet known are turned away; those already kept are updated even when the
    // fleet is full.
    if (boards_.size() >= kMaxBoards && !boards_.contains(id)) {
        ++ignoredBoards_;
        return {};
    }
    std::vector<Change> changes;
    // A new board is reported once, as NewBoard, which stands for all of it. That is why the
    // branches below add their own change only when the board is not new.
    auto [place, isNew] = boards_.try_emplace(id);
    Board& board = place->second;
    if (isNew)
        changes.push_back({Change::Kind::NewBoard, id});

    if (channel) {
        const auto report = stateReport(prefix_, topic, payload);
        // A repeated state is skipped, so a retained ON that comes again does not start the
        // pulse's time anew. The first state differs from the empty optional and is taken.
        if (report && board.states[*channel - 1] != report->on) {
            board.states[*channel - 1] = report->on;
            // A pulse runs from its ON, asked through relay-web or the
            // board's own rule.
            auto& asked = board.pulseAsked[*channel - 1];
            const auto rule = board.pulses.find(*channel);
            // A length asked through expectPulse() takes precedence over the board's own rule for
            // this one ON.
            const auto length = asked                        ? asked
                                : rule != board.pulses.end() ? std::optional(rule->second)
                                                             : std::nullopt;
            // An ON at 12:00:00 with a length of 1500 ms ends at 12:00:01.5. An OFF, or an ON
            // without a length, clears the end.
            board.pulseEnds[*channel - 1] =
                report->on && length ? now.addMSecs(length->count()) : QDateTime();
            // Used up by any change of state, also an OFF, so a later ON does not inherit an old
            // request.
            asked.reset();
            if (!isNew)
                changes.push_back({Change::Kind::State, id, *channel});
        }
    } else if (last == u"availability") {
        // Any other payload counts as offline, including the empty one that clears the retained
        // message.
        const bool online = payload == "online";
        if (online) {
            board.offlineSince = {};
        } else if (board.online == true || !board.offlineSince.isValid()) {
            // Must be read before board.online is updated below. If the board was known to be
            // online, now is when it went; otherwise it went at some earlier time. A valid
            // offlineSince is kept, so an offline message repeated after a reconnect does not move
            // it.
            board.offlineSinceBefore = board.online != true;
            board.offlineSince = now;
        }
        if (board.online != std::optional(online)) {
            board.online = online;
            if (!isNew)
                changes.push_back({Change::Kind::Online, id});
        }
    } else if (last == u"config") {
        const auto config = mqtt::configFromPayload(payload);
        // A payload that gives no config leaves the previous names and rules in place.
        if (config) {
            // Compared before the assignments overwrite the old values. A new model or version
            // alone is stored but not reported.
            const bool renamed = board.names != config->names || board.pulses != config->pulses ||
                                 board.interlocks != config->interlocks;
            board.names = config->names;
            board.model = config->model;
            board.version = config->version;
            board.pulses = config->pulses;
            board.interlocks = config->interlocks;
            if (renamed && !isNew)
                changes.push_back({Change::Kind::Names, id});
        }
    } else {
        // Cuts to 64 bytes before decoding, which bounds what one message can occupy; together
        // with kReceivedKept it bounds the whole list.
        board.received.push_back({now, QString::fromUtf8(payload.left(64))});
        while (board.received.size() > kReceivedKept)
            board.received.pop_front();
        if (!isNew)
            changes.push_back({Change::Kind::Received, id});
    }
    return changes;
}

} // namespace web
