// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>
#include <variant>

namespace mqtt {

inline constexpr qsizetype kMaxPrefixBytes = 200;

struct BrokerAddress
{
    QString host = QStringLiteral("localhost");
    quint16 port = 1883;
    bool tls = false;

    // mqtt://host:port, as messages name the broker.
    QString text() const;

    friend bool operator==(const BrokerAddress&, const BrokerAddress&) = default;
};

// mqtt://host[:port] or mqtts://host[:port]; the reason when refused.
std::variant<BrokerAddress, QString> brokerAddress(const QString& url);

// Why a topic prefix cannot work, or nothing. A prefix may have several
// levels ("site/relays") but no wildcard, no empty level, and no "$" at the
// start, which brokers keep for their own topics ($SYS); a bounded length
// leaves room for the board's levels under it.
std::optional<QString> prefixProblem(const QString& prefix);

// A board id names the board in every topic and in the client id at the broker.
inline constexpr qsizetype kMaxBoardIdLength = 64;

// A board id goes into topic names, so only letters, digits, _ and - pass:
// "+" and "#" are wildcards and "/" would split the board's topic tree; at
// most kMaxBoardIdLength of them.
bool isValidBoardId(const QString& id);

} // namespace mqtt
