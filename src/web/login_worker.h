// SPDX-License-Identifier: MIT
#pragma once

#include "web/http_exchange.h"
#include "web/users.h"

#include <QThreadPool>

namespace web {

// Checks logins on a thread of its own, one after the other, so that
// hashing a password never holds the I/O thread or the broker's. A request
// without credentials is refused at once.
class LoginWorker : public LoginGate
{
  public:
    explicit LoginWorker(Logins logins);
    ~LoginWorker() override;

    void check(LoginQuestion question, std::function<void(LoginAnswer)> done) override;

  private:
    Logins logins_;
    QThreadPool thread_;
};

// 401 with the Basic challenge.
Reply loginRefusal();

} // namespace web
