// SPDX-License-Identifier: MIT
#include "web/login_worker.h"

namespace web {

// Turns login results into what a request gets: the user's name, or a Reply with status 401, 429
// or 503. LoginWorker::check passes the question to LoginChecks and answers through done, either
// before it returns or later from a worker thread. When a page is wanted, done is wrapped first,
// so that on both paths a 401 gets an HTML body in the browser's language.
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
    // Reached only by a value outside the enumeration, which is refused rather than let in.
    return loginRefusal();
}

Reply refusalPage(Reply refusal, const PageTexts& texts)
{
    // Escaping lets a translation hold < or & without breaking the markup.
    const auto text = [&texts](const char* key) { return texts.text(key).toHtmlEscaped(); };
    // Status and headers stay, so the browser still sees the challenge and asks for a login.
    refusal.contentType = "text/html; charset=utf-8";
    // The empty href leads back to the same address. One arg call fills all places in one pass, so
    // a "%1" inside a text is left alone.
    refusal.body =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, "
                       "initial-scale=1\"><title>%2</title></head>\n<body>\n"
                       "<h1>%2</h1>\n<p>%3</p>\n<p><a href=\"\">%4</a></p>\n</body>\n"
                       "</html>\n")
            .arg(texts.languageTag(), text("title"), text("loginNeeded"), text("loginAgain"))
            .toUtf8();
    return refusal;
}

LoginWorker::LoginWorker(Users users, LoginChecks::Log log)
    : checks_(std::move(users), std::move(log))
{
}

LoginAnswer LoginWorker::forBrowser(LoginAnswer answer, const QByteArray& acceptLanguage)
{
    auto* refusal = std::get_if<Reply>(&answer);
    if (!refusal || refusal->status != 401)
        return answer;
    // Held until the page is built, since its texts come from the shared pages_.
    const std::lock_guard lock(pagesMutex_);
    return refusalPage(std::move(*refusal), pages_.forHeader(acceptLanguage));
}

void LoginWorker::check(LoginQuestion question, std::function<void(LoginAnswer)> done)
{
    // The language is copied into the wrapper because it may run after question is gone.
    if (question.wantsPage) {
        done = [this, done = std::move(done), language = question.acceptLanguage](
                   LoginAnswer answer) { done(forBrowser(std::move(answer), language)); };
    }
    // done is copied, not moved, because an immediate result still needs it below.
    const auto now =
        checks_.check(question.authorization, QHostAddress(question.address),
                      [done](const LoginResult& result) { done(loginAnswer(result)); });
    if (now)
        done(loginAnswer(*now));
}

} // namespace web
