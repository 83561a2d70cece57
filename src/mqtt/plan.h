// SPDX-License-Identifier: MIT
#pragma once

#include "frame/check.h"
#include "mqtt_common/board_config.h"
#include "mqtt_common/reconnect_delay.h"
#include "mqtt_common/topics.h"
#include "rules/command_plan.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <optional>
#include <variant>
#include <vector>

namespace mqtt {

// Payloads longer than this are refused unread: no command needs more.
inline constexpr qsizetype kMaxPayload = 64;

// A channel's switch the board has been told about.
struct Switch
{
    int channel = 0;
    bool on = false;

    friend bool operator==(const Switch&, const Switch&) = default;
};

// One frame waiting for the line, and the state it sets once it is there.
struct QueuedFrame
{
    frame::Frame bytes{};
    std::optional<Switch> state;
    // Given as five bytes on the raw topic rather than as a switch command.
    bool raw = false;

    friend bool operator==(const QueuedFrame&, const QueuedFrame&) = default;
};

struct Refusal
{
    QString message;
};

using MessagePlan = std::variant<std::vector<QueuedFrame>, Refusal>;

// What a message on one of the board's set topics asks for: the frames to
// queue, or why nothing is sent. Nothing when the topic is not a set topic
// of this board.
std::optional<MessagePlan> planForMessage(const Topics& topics, const QString& topic,
                                          QByteArrayView payload, bool allowRaw);

using CommandPlan = std::variant<rules::Command, Refusal>;

// What a message on one of the board's command topics asks of the board,
// as a command for its rules: N/set takes ON, OFF or TOGGLE, N/pulse/set
// seconds (0.1 to 86400), all/set ON or OFF, raw/set five hexadecimal
// bytes (when allowRaw). Or why nothing is sent; nothing when the topic is
// not a command topic of this board.
std::optional<CommandPlan> commandForMessage(const Topics& topics, const QString& topic,
                                             QByteArrayView payload, bool allowRaw);

// The switch a well-formed switch frame sets (header AA AA, channel 1 to
// 16, command AA or 55, the right check byte); nothing for any other frame.
std::optional<Switch> switchOfFrame(const frame::Frame& bytes);

// A retained state read back at start, as the frame that puts the channel
// there again; nothing when the topic or payload is not a channel's state.
std::optional<QueuedFrame> restoredFrame(const Topics& topics, const QString& topic,
                                         QByteArrayView payload);

// A bridge's claim on its board: "<pid>@<host> <run's UUID>".
QByteArray bridgeClaim(qint64 processId, const QString& host, const QString& run);
// Whether payload is a claim as a bridge makes it: anything else on the
// claim topic (empty, as a clean-up of retained messages leaves it, or any
// other text) is nobody's claim and takes no board from its bridge.
bool isBridgeClaim(QByteArrayView payload);

// Five bytes the board sent, as "AA AA 05 AA AF".
QByteArray receivedPayload(QByteArrayView bytes);

// Home Assistant's discovery message for one channel, under the channel's
// name, as compact JSON.
QByteArray discoveryPayload(const Topics& topics, int channel, const QString& name,
                            const QString& version);

} // namespace mqtt
