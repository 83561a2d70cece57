// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>

namespace web {

// The names a request's Host header may give for this server. A page of
// another site can point its own name at 127.0.0.1 (DNS rebinding), and its
// requests then carry that name; so only names the server answers to pass:
// its listen address (any address of the machine when it listens on all),
// localhost, 127.0.0.1 and [::1] when loopback is served, and the names
// given with --server-name. The port is not part of the rule: a rebinding
// page has to use the server's own.
class HostRule
{
  public:
    HostRule(const QHostAddress& listenAddress, const QStringList& serverNames);

    // host: the header's value, "name", "name:port", "1.2.3.4:80" or "[::1]:80".
    bool allows(const QByteArray& host) const;

  private:
    bool allowsAddress(const QHostAddress& address) const;

    QHostAddress listen_;
    bool servesLoopback_ = false;
    bool servesAll_ = false;
    QStringList names_;
};

// A --server-name value: a DNS name (letters, digits, - and ., up to 253).
bool isValidServerName(const QString& name);

} // namespace web
