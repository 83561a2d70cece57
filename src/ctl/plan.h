// SPDX-License-Identifier: MIT
#pragma once

#include "cli/parsed.h"
#include "frame/check.h"
#include "frame/pacing.h"
#include "serial/port_memory.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <variant>
#include <vector>

namespace ctl {

inline constexpr char kProgramName[] = "relayctl";

inline constexpr std::chrono::milliseconds kMaxReplyWait{60'000};
inline constexpr std::chrono::milliseconds kMaxPortWait{3'600'000};
// QTimer counts in int milliseconds.
inline constexpr std::chrono::milliseconds kMaxListen{2'000'000'000};

enum class Action { ListPorts, Send, Scan, Listen };

// Everything a command line asks for, checked and worked out before the
// port is touched, so a bad argument never leaves a frame half sent.
struct Plan
{
    Action action = Action::Send;
    QString device;
    std::vector<frame::Frame> frames;
    std::chrono::milliseconds gap = frame::kFrameGap;
    // Wait this long after each frame for the board's five-byte answer.
    std::optional<std::chrono::milliseconds> replyWait;
    // How long listen listens; until stopped when empty.
    std::optional<std::chrono::milliseconds> listenFor;
    bool dryRun = false;
    // Print each frame as it goes out.
    bool verbose = false;
    // Wait up to this long for the device to appear (an adapter being
    // plugged in) before the first frame; fail at once when empty.
    std::optional<std::chrono::milliseconds> portWait;
};

using UsageError = cli::UsageError;

// Reads a full command line (program name first). portVariable is the value
// of RELAY_PORT: null when it is not set, empty when it is set to nothing.
// remembered is the port last chosen in the panel, which relayctl follows
// too; when it could not be used, portNotice receives what to tell the user.
cli::Parsed<Plan> planFromArguments(const QStringList& arguments, const QString& portVariable,
                                    const serial::RememberedPort& remembered = {},
                                    QString* portNotice = nullptr);

} // namespace ctl
