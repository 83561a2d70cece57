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

LoginWorker::LoginWorker(Logins logins) : logins_(std::move(logins))
{
    thread_.setMaxThreadCount(1);
}

LoginWorker::~LoginWorker()
{
    thread_.clear();
    thread_.waitForDone();
}

void LoginWorker::check(LoginQuestion question, std::function<void(LoginAnswer)> done)
{
    if (question.authorization.isEmpty())
        return done(loginRefusal());
    thread_.start([this, question = std::move(question), done = std::move(done)] {
        if (const auto user = logins_.check(question.authorization))
            done(*user);
        else
            done(loginRefusal());
    });
}

} // namespace web
