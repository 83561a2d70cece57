// SPDX-License-Identifier: MIT
#pragma once

#include "cli/parsed.h"

#include <QCommandLineOption>
#include <chrono>
#include <variant>

class QCommandLineParser;

namespace frame {

// --gap SECONDS, the pause after each frame, for the programs that send frames.
QCommandLineOption gapOption();

// What --gap says, read one way by every program: the pause asked for, or
// kFrameGap when the option is not given; anything but seconds from 0 to
// kMaxFrameGap (a blank, a word, a minute and more) is a usage error.
std::variant<std::chrono::milliseconds, cli::UsageError>
readGapOption(const QCommandLineParser& parser);

} // namespace frame
