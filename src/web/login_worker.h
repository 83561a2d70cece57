// SPDX-License-Identifier: MIT
#pragma once

#include "web/http_exchange.h"
#include "web/login_checks.h"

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
    LoginChecks checks_;
};

// 401 with the Basic challenge.
Reply loginRefusal();
// The answer to a login that is not a user's, or not checked now.
LoginAnswer loginAnswer(const LoginResult& result);

} // namespace web
