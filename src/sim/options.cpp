// SPDX-License-Identifier: MIT
#include "sim/options.h"

#include "cli/command_line.h"
#include "cli/messages.h"
#include "cli/program_options.h"
#include "cli/seconds.h"
#include "frame/channel_texts.h"

namespace sim {
namespace {

// Names are kept without dashes, as the option definitions and lookups take them; the messages
// further down spell the dashes out.
const QString kHeadlessOption = QStringLiteral("headless");
const QString kLinkOption = QStringLiteral("link");
const QString kRestartAfterOption = QStringLiteral("restart-after");
const QString kAwayOption = QStringLiteral("away");
// Has to match the name cli::listPortsOption() declares, or the lookups below would miss the
// option.
const QString kListPortsOption = QStringLiteral("list-ports");

// The markers are filled by number, not by place: %1 is the line's settings, %2 the kind of board,
// and %3 the channel range, which appears twice. As an example of the check byte, channel 05 with
// command AA gives AF.
const char kDescription[] =
    "A simulated %2 relay board on a pseudo-terminal.\n"
    "The first line of output is the device to open, at %1. Frames are AA AA channel command "
    "check: command AA switches a relay on, 55 off, 66 changes nothing; the check byte is "
    "channel XOR command.\n"
    "This simulator answers every valid frame for channels %3 by sending the same five "
    "bytes back, so the panel can see which channels answer; frames it refuses and channels "
    "outside %3 get no answer.";

class SimCommandLine : public cli::CommandLine
{
  public:
    SimCommandLine()
        : cli::CommandLine(QString::fromLatin1(kDescription)
                               .arg(QLatin1String(cli::kBoardLineText), frame::boardKind(),
                                    frame::channelRange()))
    {
        addOptions({
            {kHeadlessOption,
             QStringLiteral("Run without a window; log each frame to standard output.")},
            {kLinkOption,
             QStringLiteral("Keep a symbolic link at PATH pointing at the current "
                            "pseudo-terminal, like the stable /dev/serial/by-id name of a USB "
                            "adapter."),
             QStringLiteral("PATH")},
            {kRestartAfterOption,
             QStringLiteral("Play a replug once, SECONDS after start: close the "
                            "pseudo-terminal, remove the link, and open a new pseudo-terminal "
                            "behind the link after the --away time."),
             QStringLiteral("SECONDS")},
            {kAwayOption,
             QStringLiteral("How long a replug leaves the board unplugged (default 1 second)."),
             QStringLiteral("SECONDS")},
            cli::listPortsOption(),
        });
    }
};

// A replug time: a plain decimal number of seconds, at most a day.
std::optional<std::chrono::milliseconds> replugTime(const QString& text)
{
    const auto seconds = cli::secondsValue(text);
    // Exactly 24 hours is still taken. Text that is no number and a time that is too long both
    // come back as nothing, so callers need only one message for the two.
    if (!seconds || *seconds > kLongestReplugTime)
        return std::nullopt;
    return seconds;
}

// The range in the message ends at the same constant replugTime tests, so the two cannot drift
// apart.
cli::UsageError badReplugTime(const QString& option, const QString& value)
{
    return {cli::badValue(option, value,
                          cli::secondsWanted(std::chrono::milliseconds(0), kLongestReplugTime))};
}

} // namespace

// The order decides which answer wins: first whatever ends the program while reading, then stray
// words, then the port list, and only then the values of the other options. The first bad value is
// the one reported.
cli::Parsed<Options> optionsFromArguments(const QStringList& arguments)
{
    SimCommandLine line;
    if (const auto ending = line.read(arguments))
        return cli::ended<Options>(*ending);
    if (const auto error = line.refuseWords())
        return *error;

    Options options;
    // Returns before the other options are looked at, so --list-ports works even beside an --away
    // value that would be refused.
    if (line.isSet(kListPortsOption)) {
        options.action = Options::Action::ListPorts;
        return options;
    }
    options.headless = line.isSet(kHeadlessOption);
    options.linkPath = line.value(kLinkOption);
    // An absent --link and one with an empty value both give an empty path; only isSet tells them
    // apart. Without this test an empty value would silently mean no link.
    if (line.isSet(kLinkOption) && options.linkPath.isEmpty())
        return cli::UsageError{cli::needsValue(QStringLiteral("--link"), QStringLiteral("a path"),
                                               QStringLiteral("--link /tmp/relay-board"))};
    if (line.isSet(kRestartAfterOption)) {
        // An empty restartAfter normally means no replug, but here the option was given, so empty
        // can only mean a bad value.
        options.restartAfter = replugTime(line.value(kRestartAfterOption));
        if (!options.restartAfter)
            return badReplugTime(QStringLiteral("--restart-after"),
                                 line.value(kRestartAfterOption));
    }
    // Accepted without --restart-after too. When it is absent, Options keeps its default of 1000
    // ms.
    if (line.isSet(kAwayOption)) {
        const auto away = replugTime(line.value(kAwayOption));
        if (!away)
            return badReplugTime(QStringLiteral("--away"), line.value(kAwayOption));
        options.away = *away;
    }
    return options;
}

// Uses a parser of its own and only asks; main still calls optionsFromArguments once the
// application object exists and has taken its own words away.
bool needsWindowToolkit(const QStringList& arguments)
{
    SimCommandLine line;
    // With every word known, the line can be parsed in full here: a window is needed only if that
    // yields Options, not a usage error or an ending such as help.
    if (line.readLeniently(arguments))
        return std::holds_alternative<Options>(optionsFromArguments(arguments)) &&
               !line.isSet(kHeadlessOption) && !line.isSet(kListPortsOption);
    // Some word is unknown. "-platform offscreen" alone gives true, so the toolkit gets to take
    // it; with --headless beside it the result is false, and the word is later refused as any
    // other.
    return !(line.information() || line.isSet(kHeadlessOption) || line.isSet(kListPortsOption));
}

} // namespace sim
