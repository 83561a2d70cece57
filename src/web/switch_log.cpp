// SPDX-License-Identifier: MIT
#include "web/switch_log.h"

namespace web {

// Builds the log line for one switch from its sender, command and status. A pulse shows its
// payload as seconds, and a toggle also names the state it should reach, as in "TOGGLE (to ON)";
// for the rest ON or OFF comes from publish.on, not from the payload.
QString switchLogLine(const QString& user, const QString& address, const Publish& publish,
                      int status)
{
    const QString channel = publish.channel == 0
                                ? QStringLiteral("all channels")
                                : QStringLiteral("channel %1").arg(publish.channel);
    const QString state =
        publish.pulse ? QStringLiteral("ON for %1 s").arg(QString::fromLatin1(publish.payload))
        : publish.payload == "TOGGLE"
            ? QStringLiteral("TOGGLE (to %1)").arg(publish.on ? "ON" : "OFF")
            : QString::fromLatin1(publish.on ? "ON" : "OFF");
    return QStringLiteral("switch by %1 from %2: %3 %4 %5, answered %6")
        .arg(user.isEmpty() ? QStringLiteral("loopback") : user, address, publish.boardId, channel,
             state)
        .arg(status);
}

} // namespace web
