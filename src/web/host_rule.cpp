// SPDX-License-Identifier: MIT
#include "web/host_rule.h"

#include <optional>

namespace web {
namespace {

// Decides whether a Host header names this server. hostName() splits the value into a normalised
// name and, where it is one, an IP address. HostRule::allows() then sends addresses to
// allowsAddress() and compares other names with localhost and the configured list. The constructor
// normalises that list in the same way, so a plain comparison is enough. A value that cannot be
// parsed is refused.
struct HostName
{
    QString name;
    // Set when the name is an IP address.
    std::optional<QHostAddress> address;
};

// The name part of a Host value, lower case and without a final dot, or
// nothing when the value is not one.
std::optional<HostName> hostName(const QByteArray& host)
{
    QByteArray name = host.trimmed().toLower();
    QByteArray port;
    if (name.startsWith('[')) {
        // The brackets keep the colons of an IPv6 address apart from the one before the port: in
        // "[::1]:80" close is 4, and the three characters between give "::1".
        const qsizetype close = name.indexOf(']');
        if (close < 0)
            return std::nullopt;
        port = name.mid(close + 1);
        if (!port.isEmpty() && !port.startsWith(':'))
            return std::nullopt;
        port = port.mid(1);
        QHostAddress address;
        if (!address.setAddress(QString::fromLatin1(name.mid(1, close - 1))) ||
            address.protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        return HostName{address.toString(), address};
    }
    // Splits at the first colon, so an IPv6 address without brackets fails: "::1" leaves ":1" as
    // its port, which is no number.
    if (const qsizetype colon = name.indexOf(':'); colon >= 0) {
        port = name.mid(colon + 1);
        name.truncate(colon);
        bool ok = false;
        const int number = port.toInt(&ok);
        // A colon with nothing after it is refused too, since an empty port does not convert.
        if (!ok || number < 1 || number > 65535)
            return std::nullopt;
    }
    // "localhost." and "localhost" name the same host; one final dot is dropped.
    if (name.endsWith('.'))
        name.chop(1);
    if (name.isEmpty())
        return std::nullopt;
    HostName result{QString::fromLatin1(name), std::nullopt};
    QHostAddress address;
    if (address.setAddress(result.name) && address.protocol() == QAbstractSocket::IPv4Protocol)
        result.address = address;
    return result;
}

} // namespace

HostRule::HostRule(const QHostAddress& listenAddress, const QStringList& serverNames)
    : listen_(listenAddress)
{
    // Listening on any of these wildcards makes allowsAddress() accept every IP address, and it
    // includes loopback.
    servesAll_ = listenAddress == QHostAddress(QHostAddress::AnyIPv4) ||
                 listenAddress == QHostAddress(QHostAddress::AnyIPv6) ||
                 listenAddress == QHostAddress(QHostAddress::Any);
    servesLoopback_ = servesAll_ || listenAddress.isLoopback();
    for (const QString& name : serverNames) {
        QString lower = name.toLower();
        if (lower.endsWith(u'.'))
            lower.chop(1);
        names_ << lower;
    }
}

bool HostRule::allows(const QByteArray& host) const
{
    const auto parsed = hostName(host);
    if (!parsed)
        return false;
    // An IP address is judged by where the server listens; names_ is not consulted for it, even if
    // it is listed there.
    if (parsed->address)
        return allowsAddress(*parsed->address);
    if (parsed->name == u"localhost")
        return servesLoopback_;
    return names_.contains(parsed->name);
}

bool HostRule::allowsAddress(const QHostAddress& address) const
{
    // An address cannot be rebound: a page that names one came from it.
    // Still, only addresses this server can be reached on pass.
    if (servesAll_ || address.isEqual(listen_, QHostAddress::TolerantConversion))
        return true;
    // With any loopback address served, the others pass as well, such as [::1] when listening on
    // 127.0.0.1.
    return servesLoopback_ && address.isLoopback();
}

bool isValidServerName(const QString& name)
{
    // Refuses an empty first or middle label; a single final dot is allowed, since the constructor
    // removes it.
    if (name.isEmpty() || name.size() > 253 || name.startsWith(u'.') || name.startsWith(u'-') ||
        name.contains(QStringLiteral("..")))
        return false;
    // Compares with ASCII ranges, so letters of other alphabets, underscores and a colon with a
    // port are refused.
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'.';
    });
}

} // namespace web
