// SPDX-License-Identifier: MIT
#pragma once

#include "web/failure_limiter.h"
#include "web/users.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QString>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace web {

// What a request's login comes to.
struct LoginResult
{
    enum class Outcome {
        LoggedIn, // user is who sent it
        Refused,  // 401: no login, or a wrong one
        Slowed,   // 429: the address failed too often; retryAfter
        Busy,     // 503: too many logins wait to be checked; retryAfter
    };
    Outcome outcome = Outcome::Refused;
    QString user;
    std::chrono::seconds retryAfter{0};

    friend bool operator==(const LoginResult&, const LoginResult&) = default;
};

// How much checking logins may take at once.
struct LoginLimits
{
    FailureRules failures;
    // Logins of one address being checked at once, and of all.
    int checksPerAddress = 4;
    int checks = 64;
    int workers = 2;
};

// Settles each request's "Authorization" header without holding up the
// thread that asks. What costs nothing is answered at once: no login, a
// login that passed before (even from an address being slowed, so that a
// user behind the same router as a guesser keeps working), an address that
// must wait. A login to check runs PBKDF2 on a worker of its own; the same
// header asked again meanwhile waits for that one check. Safe to call from
// any thread.
class LoginChecks
{
  public:
    using Done = std::function<void(const LoginResult&)>;
    // Called with each log line (a failed login, an address slowed), from
    // whichever thread settles the login.
    using Log = std::function<void(const QString&)>;

    using Limits = LoginLimits;

    LoginChecks(Users users, Log log, Limits limits = {});
    // Waits for the checks under way; their done still runs.
    ~LoginChecks();

    // The result at once when it needs no hashing; otherwise nothing, and
    // done runs on a worker thread once the login is checked.
    std::optional<LoginResult> check(const QByteArray& authorization, const QHostAddress& from,
                                     Done done);
    // The users from now on: logins that passed are checked again, and a
    // check under way is done again against them. False when they are the
    // same as before (nothing changes then).
    bool setUsers(Users users);

  private:
    struct Pending
    {
        QString address;
        QString key;
        std::vector<Done> waiting;
    };

    void verify(QByteArray digest, std::pair<QString, QByteArray> credentials);
    LoginResult failed(const QString& name, const QString& address, const QString& key,
                       std::vector<QString>& lines);

    const Log log_;
    const Limits limits_;
    const QByteArray key_;
    QMutex mutex_;
    std::shared_ptr<const Users> users_;
    quint64 generation_ = 0;
    QHash<QByteArray, QString> passed_;
    QHash<QByteArray, Pending> pending_;
    QHash<QString, int> pendingPerAddress_;
    FailureLimiter limiter_;
    QThreadPool workers_;
};

// The log line of a failed login, with the address first so that fail2ban's
// filter can match it whatever name was tried:
//   failed login from 192.0.2.7 as "alice"
// A name's bytes outside letters, digits and . _ - @ are written as \xNN.
QString failedLoginLine(const QString& name, const QString& address);

} // namespace web
