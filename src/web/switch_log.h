// SPDX-License-Identifier: MIT
#pragma once

#include "web/api_plan.h"

#include <QString>

namespace web {

// Who switched what, as relay-web logs every switch once it is answered:
//   switch by alice from 192.0.2.7: b1 channel 5 ON, answered 200
// user is empty when no logins are asked (loopback only), and the line
// says "loopback" instead.
QString switchLogLine(const QString& user, const QString& address, const Publish& publish,
                      int status);

} // namespace web
