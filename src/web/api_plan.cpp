// SPDX-License-Identifier: MIT
#include "web/api_plan.h"

#include "web/board_json.h"

#include "mqtt_common/topics.h"
#include "rules/board_rules.h"

#include <QJsonObject>
#include <cmath>

namespace web {
namespace {

Refusal refusal(int status, const QString& message)
{
    return Refusal{status, message};
}

// "5" as a channel number; "05", "+5" and "5x" are not channels.
std::optional<int> channelNumber(const QString& text)
{
    bool ok = false;
    const int channel = text.toInt(&ok);
    // The text must survive a round trip: toInt() reads "05" as 5, but number(5) gives "5", which
    // differs.
    if (!ok || channel < 1 || channel > frame::kChannelCount || text != QString::number(channel))
        return std::nullopt;
    return channel;
}

// Decides what a PUT on a relay should do, without sending it. The checks run in order and the
// first that fails sets the status, so a bad body is a 400 even while the broker is away. No
// channelText means the whole board.
Plan planSwitch(const Request& request, const Fleet& fleet, const QString& id,
                std::optional<QString> channelText)
{
    if (request.method != "PUT")
        return refusal(405, QStringLiteral("use PUT with ON or OFF"));
    if (!originAllowed(request.origin, request.ownOrigin))
        return refusal(403, QStringLiteral("a page of another site may not switch relays"));
    // The size is checked before the body is parsed.
    if (request.body.size() > kMaxBody)
        return refusal(413, QStringLiteral("the body is over %1 bytes").arg(kMaxBody));
    const Board* board = fleet.board(id);
    if (!board)
        return refusal(404, QStringLiteral("no board \"%1\" on the broker").arg(id));
    std::optional<int> channel;
    // After this block an empty channel means that none was asked for; a bad one has been refused
    // and cannot turn into a switch of all relays.
    if (channelText) {
        channel = channelNumber(*channelText);
        if (!channel)
            return refusal(404, QStringLiteral("channel \"%1\" is not 1 to 16").arg(*channelText));
    }
    const auto wish = wantedSwitch(request.contentType, request.body);
    if (!wish)
        return refusal(400, QStringLiteral("send ON, OFF or TOGGLE as text/plain, or "
                                           "{\"state\": \"ON\"} (with \"for\": seconds, a "
                                           "pulse) as application/json"));
    using State = SwitchWish::State;
    std::optional<std::chrono::milliseconds> pulse;
    if (wish->forSeconds) {
        if (wish->state != State::On || !channel)
            return refusal(400, QStringLiteral("only ON of one channel takes \"for\""));
        // The limits are compared in whole milliseconds: 2.5 seconds becomes 2500.
        pulse = std::chrono::milliseconds(std::llround(*wish->forSeconds * 1000));
        if (!std::isfinite(*wish->forSeconds) || *pulse < rules::kShortestPulse ||
            *pulse > rules::kLongestPulse)
            return refusal(400, QStringLiteral("\"for\" is seconds from 0.1 to 86400"));
    }
    if (wish->state == State::Toggle && !channel)
        return refusal(400, QStringLiteral("TOGGLE switches one channel"));
    // Whether the board is there is not known without the broker.
    if (!fleet.broker().connected)
        return refusal(503, QStringLiteral("not connected to the broker %1, nothing sent")
                                .arg(fleet.broker().broker));
    // A board whose availability is not known counts as offline here, while planRetire() does not
    // take unknown for offline. Both choose the side on which nothing is published.
    if (!board->online.value_or(false))
        return refusal(409, QStringLiteral("board \"%1\" is offline").arg(id));
    const mqtt::Topics topics{fleet.prefix(), id, {}};
    // A pulse got past the checks above only as ON with a channel, so *channel has a value here.
    if (pulse)
        return Publish{topics.pulseSet(*channel),
                       QByteArray::number(*wish->forSeconds),
                       id,
                       *channel,
                       true,
                       pulse};
    if (wish->state == State::Toggle) {
        // The bridge flips what it knows; the page must know it too, to
        // tell what confirms it.
        const auto state = board->states[*channel - 1];
        if (!state)
            return refusal(409, QStringLiteral("the state of channel %1 of board \"%2\" is not "
                                               "known yet; TOGGLE needs it")
                                    .arg(*channel)
                                    .arg(id));
        // The last field is the state expected afterwards: a relay known to be on gives false.
        return Publish{topics.channelSet(*channel), "TOGGLE", id, *channel, !*state};
    }
    const bool on = wish->state == State::On;
    // Channel 0 in the plan stands for the whole board, as real channels start at 1.
    return Publish{channel ? topics.channelSet(*channel) : topics.allSet(), mqtt::statePayload(on),
                   id, channel.value_or(0), on};
}

// Plans the removal of an offline board by listing the topics to clear. The method is not checked
// here: planBoards() calls this for DELETE alone.
Plan planRetire(const Request& request, const Fleet& fleet, const QString& id)
{
    if (!originAllowed(request.origin, request.ownOrigin))
        return refusal(403, QStringLiteral("a page of another site may not retire boards"));
    const Board* board = fleet.board(id);
    if (!board)
        return refusal(404, QStringLiteral("no board \"%1\" on the broker").arg(id));
    // Clearing its topics is publishing.
    if (!fleet.broker().connected)
        return refusal(503, QStringLiteral("not connected to the broker %1, nothing retired")
                                .arg(fleet.broker().broker));
    // An online board has a bridge that would announce it again at once; so
    // may one whose availability has not come since the link came back.
    if (board->online != std::optional(false))
        return refusal(409, QStringLiteral("board \"%1\" is %2; only a board that is offline "
                                           "(its bridge stopped) can be retired")
                                .arg(id, board->online ? QStringLiteral("online")
                                                       : QStringLiteral("not known to be offline "
                                                                        "yet")));
    // Unlike in planSwitch(), the discovery prefix is filled in, because discoveryConfig() topics
    // are among those to clear.
    const mqtt::Topics topics{fleet.prefix(), id,
                              QString::fromLatin1(mqtt::kDefaultDiscoveryPrefix)};
    // Availability last: once it is cleared, so is everything before it.
    Retire retire{id, {}};
    for (int channel = 1; channel <= frame::kChannelCount; ++channel)
        retire.topics << topics.discoveryConfig(channel) << topics.channelState(channel);
    retire.topics << topics.config() << topics.bridge() << topics.availability();
    return retire;
}

// Sorts out the paths below "boards". planRequest() has already made sure that the first level is
// "boards" and that no level is empty, so an id taken from here has at least one character.
Plan planBoards(const Request& request, const Fleet& fleet, const PageTexts& texts,
                const QStringList& levels)
{
    // levels: "boards", then the id, "relays" and the channel as far as given.
    if (levels.size() == 2 && request.method == "DELETE")
        return planRetire(request, fleet, levels[1]);
    if (levels.size() == 1 || levels.size() == 2) {
        if (request.method != "GET")
            return refusal(405, levels.size() == 1 ? QStringLiteral("use GET")
                                                   : QStringLiteral("use GET, or DELETE to retire "
                                                                    "an offline board"));
        if (levels.size() == 1)
            return Answer{200, QJsonDocument(boardsJson(fleet, texts))};
        const Board* board = fleet.board(levels[1]);
        if (!board)
            return refusal(404, QStringLiteral("no board \"%1\" on the broker").arg(levels[1]));
        return Answer{200, QJsonDocument(boardJson(levels[1], *board, texts))};
    }
    // One and two levels have returned above, so levels[2] exists. "boards/a/relays" has three
    // levels and switches the whole board; "boards/a/relays/3" has four and switches channel 3.
    if (levels[2] != u"relays" || levels.size() > 4)
        return refusal(404, QStringLiteral("no such resource"));
    return planSwitch(request, fleet, levels[1],
                      levels.size() == 4 ? std::optional(levels[3]) : std::nullopt);
}

} // namespace

// Reads the wish from the body, or gives nothing when the type or the content is not understood.
// It does not judge whether the parts fit together: TOGGLE with a length passes here and
// planSwitch() refuses it.
std::optional<SwitchWish> wantedSwitch(const QByteArray& contentType, const QByteArray& body)
{
    // Parameters and case do not matter: "Text/Plain; charset=utf-8" becomes "text/plain". A
    // missing type leaves an empty string, which is read as plain text below.
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    QByteArray word;
    std::optional<double> forSeconds;
    if (type == "application/json") {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        const QJsonObject object = document.object();
        const QJsonValue state = object.value(QStringLiteral("state"));
        const QJsonValue length = object.value(QStringLiteral("for"));
        // The member count catches unknown names. {"state": "ON", "fro": 5} has two members but no
        // "for", so it is refused rather than switching the relay on with no end.
        if (!state.isString() || object.size() != (length.isUndefined() ? 1 : 2))
            return std::nullopt;
        if (!length.isUndefined()) {
            // The length must be a JSON number; "for": "5" and "for": null are refused.
            if (!length.isDouble())
                return std::nullopt;
            forSeconds = length.toDouble();
        }
        word = state.toString().toLatin1();
    } else if (type.isEmpty() || type == "text/plain" ||
               type == "application/x-www-form-urlencoded") {
        // The last is what curl -d sends unless told otherwise.
        word = body.trimmed();
    } else {
        return std::nullopt;
    }
    // "on" and "On" work in both forms. Spaces around the word are cut from plain text only, so "
    // ON" inside JSON is refused.
    word = word.toUpper();
    if (word == "ON")
        return SwitchWish{SwitchWish::State::On, forSeconds};
    if (word == "OFF")
        return SwitchWish{SwitchWish::State::Off, forSeconds};
    if (word == "TOGGLE")
        return SwitchWish{SwitchWish::State::Toggle, forSeconds};
    return std::nullopt;
}

// Browsers name the page's origin on PUT and DELETE, so a page from elsewhere fails the
// comparison. A request without the header, as curl sends it, passes.
bool originAllowed(const std::optional<QByteArray>& origin, const QByteArray& ownOrigin)
{
    return !origin || origin->compare(ownOrigin, Qt::CaseInsensitive) == 0;
}

// Turns a request into a plan and carries nothing out: a file to serve, a JSON answer, something
// to publish, a board to retire or a refusal. Page files are tried first, then paths under /api/.
Plan planRequest(const Request& request, const Fleet& fleet, const PageTexts& texts)
{
    static const struct
    {
        const char16_t* path;
        const char* resource;
        const char* type;
    } kPageFiles[] = {
        {u"/", ":/web/index.html", "text/html; charset=utf-8"},
        {u"/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
        {u"/style.css", ":/web/style.css", "text/css; charset=utf-8"},
        {u"/icon.svg", ":/web/icon.svg", "image/svg+xml"},
    };
    for (const auto& file : kPageFiles) {
        // The whole path must match, so "/index.html" is not found though "/" serves that page.
        // The resource name comes from the table, never from the request.
        if (request.path != file.path)
            continue;
        if (request.method != "GET")
            return refusal(405, QStringLiteral("use GET"));
        return PageFile{QString::fromLatin1(file.resource), file.type};
    }
    const QString api = QStringLiteral("/api/");
    if (!request.path.startsWith(api))
        return refusal(404, QStringLiteral("no such page"));
    // "/api/boards/a/relays/3" becomes "boards", "a", "relays", "3".
    const QStringList levels = request.path.mid(api.size()).split(u'/');
    if (levels == QStringList{QStringLiteral("broker")}) {
        if (request.method != "GET")
            return refusal(405, QStringLiteral("use GET"));
        return Answer{200, QJsonDocument(brokerJson(fleet.broker()))};
    }
    // An empty level comes from a doubled or trailing slash: "/api/boards/" splits into "boards"
    // and "", and is refused rather than looked up as a board with no id.
    if (levels.first() != u"boards" || levels.contains(QString()))
        return refusal(404, QStringLiteral("no such resource"));
    return planBoards(request, fleet, texts, levels);
}

} // namespace web
