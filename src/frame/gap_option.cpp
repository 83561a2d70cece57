// SPDX-License-Identifier: MIT
#include "frame/gap_option.h"

#include "cli/messages.h"
#include "cli/seconds.h"
#include "frame/pacing.h"

#include <QCommandLineParser>

namespace frame {

// Defines --gap and turns its text into a pause in milliseconds. readGapOption builds the same
// option again to look it up, so the name stays in one place.
QCommandLineOption gapOption()
{
    return QCommandLineOption(QStringLiteral("gap"),
                              QStringLiteral("Seconds between frames, 0 to 60 (default 0.2)."),
                              QStringLiteral("seconds"));
}

std::variant<std::chrono::milliseconds, cli::UsageError>
readGapOption(const QCommandLineParser& parser)
{
    const QCommandLineOption option = gapOption();
    if (!parser.isSet(option))
        return kFrameGap;
    const QString text = parser.value(option);
    const auto gap = cli::secondsValue(text);
    // Unreadable text and too long a pause end in the same usage error; exactly 60 seconds still
    // passes.
    if (!gap || *gap > kMaxFrameGap)
        return cli::UsageError{
            cli::badValue(QStringLiteral("--gap"), text,
                          cli::secondsWanted(std::chrono::milliseconds(0), kMaxFrameGap))};
    return *gap;
}

} // namespace frame
