// SPDX-License-Identifier: MIT
#pragma once

#include "web/fleet.h"
#include "web/texts.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <variant>

namespace web {

// A request body larger than this is refused: no command needs more.
inline constexpr qsizetype kMaxBody = 1024;

// What the plan needs of an HTTP request (its login is checked before).
struct Request
{
    QByteArray method;
    // The URL's path, percent-decoded.
    QString path;
    QByteArray contentType;
    QByteArray body;
    // The Origin header; nothing when the request has none (curl).
    std::optional<QByteArray> origin;
    // "http://host:port" as the request's Host header names this server.
    QByteArray ownOrigin;
};

// A file of the page, from the program's resources.
struct PageFile
{
    QString resource;
    QByteArray contentType;

    friend bool operator==(const PageFile&, const PageFile&) = default;
};

// An answer at once, with JSON.
struct Answer
{
    int status = 200;
    QJsonDocument json;
};

// A command to publish; the answer waits for the board to confirm it.
struct Publish
{
    QString topic;
    QByteArray payload;
    QString boardId;
    // 0 for all sixteen.
    int channel = 0;
    // The state that confirms it.
    bool on = false;
    // A pulse of this length (ON, then OFF by the bridge), or nothing.
    std::optional<std::chrono::milliseconds> pulse{};

    friend bool operator==(const Publish&, const Publish&) = default;
};

struct Refusal
{
    int status = 400;
    QString message;
};

// A board gone for good: every retained message it left on the broker (its
// availability, bridge, names and sixteen states) and its Home Assistant
// entries (under the default discovery prefix) are cleared by publishing
// them empty, availability last, and the board is forgotten.
struct Retire
{
    QString boardId;
    QStringList topics;

    friend bool operator==(const Retire&, const Retire&) = default;
};

using Plan = std::variant<PageFile, Answer, Publish, Refusal, Retire>;

// What a request asks for, from the fleet as it stands: the page, a JSON
// answer, a command to publish, or a refusal with its status. No request
// leads to a topic other than <prefix>/<id>/<n>/set and <prefix>/<id>/all/set.
Plan planRequest(const Request& request, const Fleet& fleet, const PageTexts& texts);

// What a switch request's body asks.
struct SwitchWish
{
    enum class State { On, Off, Toggle };
    State state = State::Off;
    // {"state": "ON", "for": 10}: seconds until the bridge turns it off.
    std::optional<double> forSeconds{};

    friend bool operator==(const SwitchWish&, const SwitchWish&) = default;
};

// ON, OFF or TOGGLE in any case as text/plain (or no type, or curl -d's
// form type), {"state": "ON"} (with "for": seconds, a pulse) as
// application/json; nothing for any other body.
std::optional<SwitchWish> wantedSwitch(const QByteArray& contentType, const QByteArray& body);

// Whether a request from this Origin may change anything: none at all
// (curl, scripts) or this server's own.
bool originAllowed(const std::optional<QByteArray>& origin, const QByteArray& ownOrigin);

} // namespace web
