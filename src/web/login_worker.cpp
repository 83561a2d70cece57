// SPDX-License-Identifier: MIT
#include "web/login_worker.h"

namespace web {

Reply loginRefusal()
{
    Reply refusal = errorReply(401, QStringLiteral("log in to reach the relays"));
    refusal.headers.append(std::pair<QByteArray, QByteArray>(
        "WWW-Authenticate", "Basic realm=\"relay-web\", charset=\"UTF-8\""));
    return refusal;
}

LoginAnswer loginAnswer(const LoginResult& result)
{
    using Outcome = LoginResult::Outcome;
    const QByteArray retryAfter = QByteArray::number(qlonglong(result.retryAfter.count()));
    switch (result.outcome) {
    case Outcome::LoggedIn:
        return result.user;
    case Outcome::Refused:
        return loginRefusal();
    case Outcome::Slowed: {
        Reply slowed =
            errorReply(429, QStringLiteral("too many failed logins from your address; try again "
                                           "in %1 s")
                                .arg(result.retryAfter.count()));
        slowed.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", retryAfter));
        return slowed;
    }
    case Outcome::Busy: {
        Reply busy = errorReply(503, QStringLiteral("too many logins to check; try again in %1 s")
                                         .arg(result.retryAfter.count()));
        busy.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", retryAfter));
        return busy;
    }
    }
    return loginRefusal();
}

LoginWorker::LoginWorker(Users users, LoginChecks::Log log)
    : checks_(std::move(users), std::move(log))
{
}

void LoginWorker::check(LoginQuestion question, std::function<void(LoginAnswer)> done)
{
    const auto now =
        checks_.check(question.authorization, QHostAddress(question.address),
                      [done](const LoginResult& result) { done(loginAnswer(result)); });
    if (now)
        done(loginAnswer(*now));
}

} // namespace web
