// SPDX-License-Identifier: MIT
#include "mqtt_common/broker_address.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace mqtt {

QString BrokerAddress::text() const
{
    const QString shownHost = host.contains(QLatin1Char(':')) ? u'[' + host + u']' : host;
    return QStringLiteral("%1://%2:%3")
        .arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), shownHost)
        .arg(port);
}

std::variant<BrokerAddress, QString> brokerAddress(const QString& url)
{
    const QString example = QStringLiteral("give mqtt://host[:port] or mqtts://host[:port], for "
                                           "example mqtt://localhost:1883");
    const QUrl parsed(url, QUrl::StrictMode);
    BrokerAddress address;
    // An address without a scheme fails here: "localhost:1883" is parsed with "localhost" as the
    // scheme and has no host.
    if (!parsed.isValid() || parsed.host().isEmpty())
        return QStringLiteral("bad --broker '%1': %2").arg(url, example);
    if (parsed.scheme() == u"mqtts") {
        address.tls = true;
        // This is the default for TLS; a port in the address replaces it below.
        address.port = 8883;
    } else if (parsed.scheme() != u"mqtt") {
        return QStringLiteral("bad --broker '%1': %2").arg(url, example);
    }
    if (!parsed.userInfo().isEmpty())
        return QStringLiteral("bad --broker '%1': give the user with --username and the "
                              "password with --password-file, not in the address")
            .arg(url);
    if (!(parsed.path().isEmpty() || parsed.path() == u"/") || parsed.hasQuery() ||
        parsed.hasFragment())
        return QStringLiteral("bad --broker '%1': %2").arg(url, example);
    // port() is -1 when the address gives none, which keeps the scheme's default. Zero is
    // therefore a port somebody wrote, and gets its own message.
    if (parsed.port() == 0)
        return QStringLiteral("bad --broker '%1': the port is 1 to 65535").arg(url);
    if (parsed.port() > 0)
        address.port = static_cast<quint16>(parsed.port());
    address.host = parsed.host();
    return address;
}

std::optional<QString> prefixProblem(const QString& prefix)
{
    if (prefix.isEmpty())
        return QStringLiteral("it is empty");
    if (prefix.startsWith(u'$'))
        return QStringLiteral("topics that start with $ are the broker's own");
    if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')))
        return QStringLiteral("+ and # are wildcards");
    // A slash at the start or the end, or two together, leaves an empty string in the list:
    // "/relays" splits into "" and "relays".
    const QStringList levels = prefix.split(QLatin1Char('/'));
    if (std::any_of(levels.begin(), levels.end(),
                    [](const QString& level) { return level.isEmpty(); }))
        return QStringLiteral("it has an empty level");
    // The limit is in UTF-8 bytes, the form in which MQTT sends topics, so "é" counts as two.
    if (prefix.toUtf8().size() > kMaxPrefixBytes)
        return QStringLiteral("it is longer than %1 bytes").arg(kMaxPrefixBytes);
    return std::nullopt;
}

bool isValidBoardId(const QString& id)
{
    if (id.isEmpty() || id.size() > kMaxBoardIdLength)
        return false;
    // The ranges are spelled out because QChar's own letter and digit tests would admit those of
    // other scripts.
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'_' || c == u'-';
    });
}

} // namespace mqtt
