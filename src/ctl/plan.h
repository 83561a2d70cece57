// SPDX-License-Identifier: MIT
#pragma once

#include "cli/parsed.h"
#include "config/boards_file.h"
#include "frame/check.h"
#include "frame/pacing.h"
#include "serial/port_memory.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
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
    // Under a board's rules (a board file, a pulse): before each frame, how
    // long after the one before it goes (the gap, or longer: a dead time, a
    // pulse). Empty: the gap before each.
    std::vector<std::chrono::milliseconds> waits;
    // Index of a pulse's OFF -> index of its ON: a run that is stopped still
    // sends the OFF of every pulse whose ON went out.
    std::map<std::size_t, std::size_t> pulseOffs;
    // What the rules changed of the command, said before the frames go.
    QString notice;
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

// Reads a board file (--config); config::readBoardsFile, or a stand-in in tests.
using BoardFileReader =
    std::function<std::variant<config::BoardsFile, cli::UsageError>(const QString& path)>;

// Reads a full command line (program name first). portVariable is the value
// of RELAY_PORT: null when it is not set, empty when it is set to nothing.
// remembered is the port last chosen in the panel, which relayctl follows
// too; when it could not be used, portNotice receives what to tell the user.
// With --config, the board's port, channel names and rules come from the
// board file that readBoardFile reads.
cli::Parsed<Plan> planFromArguments(const QStringList& arguments, const QString& portVariable,
                                    const serial::RememberedPort& remembered = {},
                                    QString* portNotice = nullptr,
                                    const BoardFileReader& readBoardFile = config::readBoardsFile);

} // namespace ctl
