// SPDX-License-Identifier: MIT
#include "web/board_json.h"

#include "mqtt_common/board_config.h"

namespace web {
namespace {

// Turns the fleet's boards, the link to the broker and single changes into JSON, without altering
// any of them. boardJson() puts a whole board together from relayJson() and receivedJson(), and
// boardsJson() does so for the entire fleet. changeJson() uses the same helpers to send just the
// part a Change names, so the pieces have the same shape in both. It reads the board as it stands
// at the call, not as it stood when the change arose. Times are written as UTC with milliseconds,
// and null stands for a value that is unknown or does not apply.
QJsonValue stateJson(const std::optional<bool>& state)
{
    if (!state)
        return QJsonValue::Null;
    return *state ? QStringLiteral("ON") : QStringLiteral("OFF");
}

QString channelName(const Board& board, int channel, const PageTexts& texts)
{
    // A board's own name for the channel wins; the fallback depends on the language of texts, so
    // the same board can read differently for two readers.
    const auto named = board.names.find(channel);
    return named != board.names.end() ? named->second : texts.unnamedChannel(channel);
}

QJsonObject receivedJson(const ReceivedEntry& entry)
{
    return {{QStringLiteral("time"), entry.time.toUTC().toString(Qt::ISODateWithMs)},
            {QStringLiteral("text"), entry.text}};
}

} // namespace

// channel counts from 1 and must lie within 1 to kChannelCount: it is used unchecked as index
// channel - 1.
QJsonObject relayJson(const Board& board, int channel, const PageTexts& texts)
{
    QJsonObject json{{QStringLiteral("channel"), channel},
                     {QStringLiteral("name"), channelName(board, channel, texts)},
                     {QStringLiteral("state"), stateJson(board.states[channel - 1])}};
    // The rule is kept in milliseconds and sent in seconds; the cast to double keeps the fraction,
    // so 1500 ms becomes 1.5. Without a rule the key is left out.
    if (const auto rule = board.pulses.find(channel); rule != board.pulses.end())
        json.insert(QStringLiteral("pulse"), double(rule->second.count()) / 1000);
    // An invalid time means that no pulse was started by the last state change, and then the key
    // is absent.
    if (const QDateTime& ends = board.pulseEnds[channel - 1]; ends.isValid())
        json.insert(QStringLiteral("pulseEnds"), ends.toUTC().toString(Qt::ISODateWithMs));
    return json;
}

namespace {

// Whether the board is there (nothing while relay-web cannot tell) and,
// while it is not, since when.
void addAvailability(QJsonObject& json, const Board& board)
{
    // An empty QJsonValue is null, which keeps "not known" apart from false.
    json.insert(QStringLiteral("online"), board.online ? QJsonValue(*board.online) : QJsonValue());
    // An empty optional does not equal false, so a board whose availability is unknown gets no
    // offline time, even if an old one is still stored.
    if (board.online == false && board.offlineSince.isValid()) {
        json.insert(QStringLiteral("offlineSince"),
                    board.offlineSince.toUTC().toString(Qt::ISODateWithMs));
        json.insert(QStringLiteral("offlineSinceBefore"), board.offlineSinceBefore);
    }
}

} // namespace

QJsonObject boardJson(const QString& id, const Board& board, const PageTexts& texts)
{
    QJsonArray relays;
    // Channels go in rising order, so channel n is always element n - 1 of the array.
    for (int channel = 1; channel <= frame::kChannelCount; ++channel)
        relays.append(relayJson(board, channel, texts));
    QJsonArray received;
    for (const ReceivedEntry& entry : board.received)
        received.append(receivedJson(entry));
    QJsonObject json{{QStringLiteral("id"), id},
                     {QStringLiteral("relays"), relays},
                     {QStringLiteral("received"), received},
                     {QStringLiteral("model"), board.model},
                     {QStringLiteral("version"), board.version}};
    addAvailability(json, board);
    // Here a missing key means no interlocks; the "names" message sends the key even when there
    // are none.
    if (!board.interlocks.empty())
        json.insert(QStringLiteral("interlock"), mqtt::interlockJson(board.interlocks));
    return json;
}

QJsonArray boardsJson(const Fleet& fleet, const PageTexts& texts)
{
    QJsonArray boards;
    // std::map keeps them sorted by id.
    for (const auto& [id, board] : fleet.boards())
        boards.append(boardJson(id, board, texts));
    return boards;
}

QJsonObject brokerJson(const BrokerStatus& status)
{
    // The next attempt is null while connected, and also while disconnected with no time set.
    return {{QStringLiteral("broker"), status.broker},
            {QStringLiteral("connected"), status.connected},
            {QStringLiteral("nextAttempt"),
             status.connected || !status.nextAttempt.isValid()
                 ? QJsonValue()
                 : QJsonValue(status.nextAttempt.toUTC().toString(Qt::ISODateWithMs))}};
}

QJsonObject changeJson(const Fleet& fleet, const Change& change, const PageTexts& texts)
{
    if (change.kind == Change::Kind::Broker)
        return {{QStringLiteral("type"), QStringLiteral("broker")},
                {QStringLiteral("broker"), brokerJson(fleet.broker())}};
    QJsonObject message{{QStringLiteral("id"), change.boardId}};
    // Handled before the lookup, because forget() has already erased the board by the time it
    // reports this change.
    if (change.kind == Change::Kind::Gone) {
        message.insert(QStringLiteral("type"), QStringLiteral("gone"));
        return message;
    }
    const Board* board = fleet.board(change.boardId);
    // The board may be gone when an earlier change is turned into JSON; the result is then an
    // empty object, without even a type.
    if (!board)
        return {};
    switch (change.kind) {
    case Change::Kind::NewBoard:
        message.insert(QStringLiteral("type"), QStringLiteral("board"));
        message.insert(QStringLiteral("board"), boardJson(change.boardId, *board, texts));
        break;
    case Change::Kind::Online:
        message.insert(QStringLiteral("type"), QStringLiteral("online"));
        addAvailability(message, *board);
        break;
    case Change::Kind::State:
        message.insert(QStringLiteral("type"), QStringLiteral("state"));
        message.insert(QStringLiteral("relay"), relayJson(*board, change.channel, texts));
        break;
    case Change::Kind::Names: {
        QJsonArray relays;
        for (int channel = 1; channel <= frame::kChannelCount; ++channel)
            relays.append(relayJson(*board, channel, texts));
        message.insert(QStringLiteral("type"), QStringLiteral("names"));
        message.insert(QStringLiteral("relays"), relays);
        // Sent even when empty, so that a reader learns that the last interlock was removed.
        message.insert(QStringLiteral("interlock"), mqtt::interlockJson(board->interlocks));
        break;
    }
    case Change::Kind::Received:
        message.insert(QStringLiteral("type"), QStringLiteral("received"));
        // back() needs a non-empty list: apply() reports this kind only after it has appended an
        // entry.
        message.insert(QStringLiteral("entry"), receivedJson(board->received.back()));
        break;
    case Change::Kind::Gone:
    case Change::Kind::Broker:
        break;
    }
    return message;
}

} // namespace web
