// SPDX-License-Identifier: MIT
#include "web/switch_log.h"

namespace web {

QString switchLogLine(const QString& user, const QString& address, const Publish& publish,
                      int status)
{
    const QString channel = publish.channel == 0
                                ? QStringLiteral("all channels")
                                : QStringLiteral("channel %1").arg(publish.channel);
    return QStringLiteral("switch by %1 from %2: %3 %4 %5, answered %6")
        .arg(user.isEmpty() ? QStringLiteral("loopback") : user, address, publish.boardId, channel,
             publish.on ? QStringLiteral("ON") : QStringLiteral("OFF"))
        .arg(status);
}

} // namespace web
