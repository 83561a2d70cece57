// SPDX-License-Identifier: MIT
#pragma once

#include "web/http_exchange.h"
#include "web/login_checks.h"
#include "web/texts.h"

#include <mutex>

namespace web {

// The server's login gate: LoginChecks settles each login, hashing on
// workers of its own so that it never holds the I/O thread or the broker's;
// this turns its results into the answers a refused request gets.
class LoginWorker : public LoginGate
{
  public:
    // log is called from whichever thread settles a login.
    LoginWorker(Users users, LoginChecks::Log log);

    void check(LoginQuestion question, std::function<void(LoginAnswer)> done) override;
    // The users from now on; false when they are the same as before.
    bool setUsers(Users users) { return checks_.setUsers(std::move(users)); }

  private:
    // A refusal that a browser shows when its user cancels the login: a
    // page in the browser's language instead of JSON.
    LoginAnswer forBrowser(LoginAnswer answer, const QByteArray& acceptLanguage);

    // Refusals are made on whichever thread settles the login; these
    // outlive checks_, whose workers may still be making one.
    std::mutex pagesMutex_;
    PageCatalogues pages_;
    LoginChecks checks_;
};

// 401 with the Basic challenge.
Reply loginRefusal();
// The answer to a login that is not a user's, or not checked now.
LoginAnswer loginAnswer(const LoginResult& result);
// refusal with a short HTML page of texts as its body: what it means and a
// link to try again.
Reply refusalPage(Reply refusal, const PageTexts& texts);

} // namespace web
