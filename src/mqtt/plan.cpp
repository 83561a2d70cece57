// SPDX-License-Identifier: MIT
#include "mqtt/plan.h"

#include "cli/seconds.h"
#include "frame/channel_texts.h"
#include "frame/typed_values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace mqtt {
namespace {

// Translates between MQTT messages and what the board's line carries, without touching either: its
// functions work only on their arguments. A command topic is split into its middle level, the
// payload is checked against it, and the result is a command, a refusal with its reason, or
// nothing when the topic is not a command at all. commandForMessage handles pulses and toggles
// itself and leaves other commands to planForMessage, then turns the planned frames back into one
// command. Retained states, received bytes, discovery messages and bridge claims have their own
// small converters.
const QString kSetLevel = QStringLiteral("set");
const QString kStateLevel = QStringLiteral("state");

Refusal refusal(const QString& topic, const QString& why)
{
    return Refusal{QStringLiteral("%1: %2, nothing sent").arg(topic, why)};
}

// The payload as it goes into a warning: short, and without control bytes
// that would break the log line.
QString shownPayload(QByteArrayView payload)
{
    QString shown;
    for (const char byte : payload.first(std::min<qsizetype>(payload.size(), 24))) {
        const auto c = static_cast<unsigned char>(byte);
        // Bytes outside printable ASCII become two-digit escapes, so a line feed shows as \x0a and
        // cannot start a new log line. At most 24 bytes are shown, and the dots below mark a cut.
        shown += c >= 0x20 && c < 0x7f ? QString(QLatin1Char(byte))
                                       : QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    if (payload.size() > 24)
        shown += QStringLiteral("...");
    return u'"' + shown + u'"';
}

// Builds one frame per channel from first to last, both included, each carrying the state it will
// bring about. The bounds must be valid channels, as the result of commandFrame is used unchecked.
// Callers that take front() pass the same channel twice, so the list is not empty.
std::vector<QueuedFrame> channelFrames(int first, int last, bool on)
{
    std::vector<QueuedFrame> frames;
    const std::uint8_t command = on ? frame::kCommandOn : frame::kCommandOff;
    for (int channel = first; channel <= last; ++channel)
        frames.push_back(
            QueuedFrame{*frame::commandFrame(static_cast<std::uint8_t>(channel), command),
                        Switch{channel, on}});
    return frames;
}

// The level between the board and the last level ("5" of relays/b1/5/set),
// when topic is board/<level>/<last>.
std::optional<QString> middleLevel(const Topics& topics, const QString& topic, const QString& last)
{
    const QString start = topics.board() + u'/';
    const QString end = u'/' + last;
    // The length test keeps the two slashes from being one and the level from being empty. With
    // "relays/b1/" (10) and "/set" (4), "relays/b1/5/set" has 15 characters and passes, leaving
    // "5"; "relays/b1//set" has 14 and "relays/b1/set" 13, and both are turned away.
    if (!topic.startsWith(start) || !topic.endsWith(end) ||
        topic.size() <= start.size() + end.size())
        return std::nullopt;
    const QString level = topic.mid(start.size(), topic.size() - start.size() - end.size());
    // Only one level may stand in between: "relays/b1/5/pulse/set" read with "set" leaves
    // "5/pulse" and is no match, which is why pulses are looked up with "pulse/set".
    if (level.contains(u'/'))
        return std::nullopt;
    return level;
}

} // namespace

// Reads a frame back into the switch it makes, or nothing unless both header bytes, the channel,
// the command and the check byte all fit. This lets a raw frame update a channel's state only when
// it is a complete on or off frame.
std::optional<Switch> switchOfFrame(const frame::Frame& bytes)
{
    const std::uint8_t channel = bytes[2];
    const std::uint8_t command = bytes[3];
    if (bytes[0] != frame::kHeaderByte || bytes[1] != frame::kHeaderByte || channel < 1 ||
        channel > frame::kChannelCount ||
        (command != frame::kCommandOn && command != frame::kCommandOff))
        return std::nullopt;
    const auto check = frame::checkByte(channel, command);
    if (!check || *check != bytes[4])
        return std::nullopt;
    return Switch{channel, command == frame::kCommandOn};
}

// Three outcomes: nothing when the topic is not a command topic of this board, a Refusal when it
// is but cannot be obeyed, otherwise a list with at least one frame.
std::optional<MessagePlan> planForMessage(const Topics& topics, const QString& topic,
                                          QByteArrayView payload, bool allowRaw)
{
    const auto level = middleLevel(topics, topic, kSetLevel);
    if (!level)
        return std::nullopt;
    if (payload.size() > kMaxPayload)
        return refusal(topic,
                       QStringLiteral("payload of %1 bytes is over the %2 a command may have")
                           .arg(payload.size())
                           .arg(kMaxPayload));

    if (*level == u"raw") {
        if (!allowRaw)
            return refusal(topic, QStringLiteral("raw frames are refused unless relay-mqtt runs "
                                                 "with --allow-raw"));
        const QStringList byteTexts = QString::fromLatin1(payload).split(u' ', Qt::SkipEmptyParts);
        auto bytes = frame::hexFrame(byteTexts, false);
        if (const auto* reason = std::get_if<QString>(&bytes))
            return refusal(topic, QStringLiteral("%1 in %2").arg(*reason, shownPayload(payload)));
        const frame::Frame raw = std::get<frame::Frame>(bytes);
        // A raw frame the board takes as a switch changes that channel as a
        // command does, and its state says so.
        return std::vector<QueuedFrame>{QueuedFrame{raw, switchOfFrame(raw), true}};
    }

    // Read ahead of both uses but judged after the level, so an unknown channel is reported before
    // a bad payload.
    const auto on = switchValue(payload);
    if (*level == u"all") {
        if (!on)
            return refusal(
                topic, QStringLiteral("payload %1 is not ON or OFF").arg(shownPayload(payload)));
        return channelFrames(1, frame::kChannelCount, *on);
    }
    const auto channel = frame::channelNumber(*level);
    if (!channel)
        return refusal(topic, QStringLiteral("channel \"%1\" is not %2, all or raw")
                                  .arg(*level, frame::channelRange()));
    if (!on)
        return refusal(topic,
                       QStringLiteral("payload %1 is not ON or OFF").arg(shownPayload(payload)));
    return channelFrames(*channel, *channel, *on);
}

std::optional<CommandPlan> commandForMessage(const Topics& topics, const QString& topic,
                                             QByteArrayView payload, bool allowRaw)
{
    // Tried first, because the plain "set" match below would drop a pulse topic as no command.
    if (const auto level = middleLevel(topics, topic, QStringLiteral("pulse/set"))) {
        const auto channel = frame::channelNumber(*level);
        if (!channel)
            return refusal(
                topic,
                QStringLiteral("channel \"%1\" is not %2").arg(*level, frame::channelRange()));
        // An overlong payload is not parsed at all; it counts as no length and gets the same
        // refusal as text that is not a number. Both limits themselves are accepted.
        const auto length = payload.size() <= kMaxPayload
                                ? cli::secondsValue(QString::fromLatin1(payload).trimmed())
                                : std::nullopt;
        if (!length || *length < rules::kShortestPulse || *length > rules::kLongestPulse)
            return refusal(topic, QStringLiteral("payload %1 is not seconds from 0.1 to 86400")
                                      .arg(shownPayload(payload)));
        return rules::Command{rules::Action::Pulse, *channel, *length, {}};
    }
    const auto level = middleLevel(topics, topic, kSetLevel);
    if (!level)
        return std::nullopt;
    // Matches in any letter case but without trimming. Toggling is for single channels: on "all"
    // or "raw" the payload goes on to planForMessage like any other.
    const bool toggle = payload.compare("TOGGLE", Qt::CaseInsensitive) == 0;
    if (toggle && frame::channelNumber(*level))
        return rules::Command{rules::Action::Toggle, *frame::channelNumber(*level), {}, {}};
    // Every other command is read as it always was.
    const auto plan = planForMessage(topics, topic, payload, allowRaw);
    // plan can be dereferenced because planForMessage returns nothing only when the topic fails
    // the very match that just succeeded above.
    if (const auto* refused = std::get_if<Refusal>(&*plan))
        return *refused;
    const auto& frames = std::get<std::vector<QueuedFrame>>(*plan);
    // Has to come before state is read: a raw frame that is no switch has no state, whereas the
    // frames of the other levels carry one.
    if (*level == u"raw")
        return rules::Command{rules::Action::Raw, 0, {}, frames.front().bytes};
    const bool on = frames.front().state->on;
    if (*level == u"all")
        return rules::Command{on ? rules::Action::AllOn : rules::Action::AllOff, 0, {}, {}};
    return rules::Command{
        on ? rules::Action::On : rules::Action::Off, frames.front().state->channel, {}, {}};
}

// The counterpart for retained state topics: the payload must be exactly ON or OFF in capitals,
// and everything else, an empty payload included, gives nothing.
std::optional<QueuedFrame> restoredFrame(const Topics& topics, const QString& topic,
                                         QByteArrayView payload)
{
    const auto level = middleLevel(topics, topic, kStateLevel);
    if (!level)
        return std::nullopt;
    const auto channel = frame::channelNumber(*level);
    // Only what the bridge itself publishes counts as a state to go back to.
    if (!channel || (payload != "ON" && payload != "OFF"))
        return std::nullopt;
    return channelFrames(*channel, *channel, payload == "ON").front();
}

// Two capital hex digits per byte with spaces between: the bytes 0x0a and 0xff become "0A FF".
QByteArray receivedPayload(QByteArrayView bytes)
{
    return bytes.toByteArray().toHex(' ').toUpper();
}

QByteArray discoveryPayload(const Topics& topics, int channel, const QString& name,
                            const QString& version)
{
    // The same for every channel of a board, so that Home Assistant groups the channels under one
    // device.
    const QJsonObject device{
        {QStringLiteral("identifiers"),
         QJsonArray{QStringLiteral("relay-mqtt_%1").arg(topics.boardId)}},
        {QStringLiteral("name"), QStringLiteral("Relay board %1").arg(topics.boardId)},
        {QStringLiteral("model"), boardModel()},
        {QStringLiteral("sw_version"), version},
    };
    const QJsonObject config{
        {QStringLiteral("unique_id"), QStringLiteral("%1_%2").arg(topics.boardId).arg(channel)},
        {QStringLiteral("name"), name},
        {QStringLiteral("command_topic"), topics.channelSet(channel)},
        {QStringLiteral("state_topic"), topics.channelState(channel)},
        {QStringLiteral("availability_topic"), topics.availability()},
        {QStringLiteral("payload_on"), QStringLiteral("ON")},
        {QStringLiteral("payload_off"), QStringLiteral("OFF")},
        {QStringLiteral("device"), device},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}

QByteArray bridgeClaim(qint64 processId, const QString& host, const QString& run)
{
    // The number is filled in first, then host and run in one pass, so a percent sign in the host
    // name is left alone. The form must stay in step with the pattern in isBridgeClaim, or bridges
    // would not recognise each other's claims.
    return QStringLiteral("%1@%2 %3").arg(processId).arg(host, run).toUtf8();
}

bool isBridgeClaim(QByteArrayView payload)
{
    static const QRegularExpression claim(
        QStringLiteral("^[1-9][0-9]{0,9}@[^\\s]{1,253} "
                       "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    // Size is checked first, so an oversized payload is neither decoded nor matched. An empty
    // payload is not a claim, as the pattern needs a process id, a host and a lower-case run id.
    return payload.size() <= 300 && claim.match(QString::fromUtf8(payload)).hasMatch();
}

} // namespace mqtt
