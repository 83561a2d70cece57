// SPDX-License-Identifier: MIT
#pragma once

#include "cli/messages.h"
#include "cli/parsed.h"
#include "cli/seconds.h"
#include "frame/pacing.h"

#include <QCommandLineOption>
#include <chrono>
#include <variant>

namespace frame {

// --gap SECONDS, the pause after each frame, for the programs that send frames.
inline QCommandLineOption gapOption()
{
    return QCommandLineOption(QStringLiteral("gap"),
                              QStringLiteral("Seconds between frames, 0 to 60 (default 0.2)."),
                              QStringLiteral("seconds"));
}

// What --gap says, read one way by every program from its parser or command
// line: the pause asked for, or kFrameGap when the option is not given;
// anything but seconds from 0 to kMaxFrameGap (a blank, a word, a minute and
// more) is a usage error.
template <typename Line>
std::variant<std::chrono::milliseconds, cli::UsageError> readGapOption(const Line& line)
{
    const QCommandLineOption option = gapOption();
    if (!line.isSet(option))
        return kFrameGap;
    const QString text = line.value(option);
    const auto gap = cli::secondsValue(text);
    if (!gap || *gap > kMaxFrameGap)
        return cli::UsageError{
            cli::badValue(QStringLiteral("--gap"), text,
                          cli::secondsWanted(std::chrono::milliseconds(0), kMaxFrameGap))};
    return *gap;
}

} // namespace frame
