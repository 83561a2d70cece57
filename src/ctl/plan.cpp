// SPDX-License-Identifier: MIT
#include "ctl/plan.h"

#include "cli/command_line.h"
#include "cli/messages.h"
#include "cli/port_option.h"
#include "cli/program_options.h"
#include "cli/seconds.h"
#include "config/duration.h"
#include "ctl/ruled_frames.h"
#include "frame/channel_texts.h"
#include "frame/gap_option.h"
#include "frame/typed_values.h"
#include "serial/port_memory.h"
#include "serial/port_names.h"
#include "serial/port_rule.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace ctl {
namespace {

// Turns the program's arguments into a Plan of frames, times and device, or into a usage error or
// an information text. planFromArguments parses the options and settles the device, from a board
// file or from the port choice, then commandPlan builds the frames for the command word, checks
// the options against it and reads the times. Commands that switch channels may then pass through
// the board's rules, which replace the frames with a timed sequence. Each step hands its result
// back in a variant or optional, and a UsageError in it is returned at once, so the user sees the
// first problem found.
const QString kGapOption = frame::gapOption().names().constFirst();
const QString kWaitReplyOption = QStringLiteral("wait-reply");
const QString kDryRunOption = QStringLiteral("dry-run");
const QString kFixCheckOption = QStringLiteral("fix-check");
const QString kCommandOption = QStringLiteral("command");
const QString kSecondsOption = QStringLiteral("seconds");
const QString kWaitPortOption = QStringLiteral("wait-port");
const QString kListPortsOption = QStringLiteral("list-ports");
const QString kVerboseOption = QStringLiteral("verbose");
const QString kHelpOption = QStringLiteral("help");
const QString kVersionOption = QStringLiteral("version");
const QString kConfigOption = QStringLiteral("config");
const QString kBoardOption = QStringLiteral("board");

// The markers are filled by position in addOptions: %1 the line's settings, %2 the command list,
// %3 the port rule and %4 the kind of board. Reordering the arguments there without changing the
// markers here would mix up the text.
const char kDescription[] = "Switches the relays of a %4 relay board on a serial line "
                            "(%1).\n\n"
                            "Commands (in any case, ON as on):\n"
                            "%2\n\n"
                            "%3\n"
                            "With --config a board file names the port instead, with the\n"
                            "channels' names and the board's rules (pulse, interlock).\n"
                            "Exit status: 0 done, 1 port failed or no answer, 2 usage error.";

// The commands as help lists them, each with what it does.
QString commandList()
{
    // The row with an empty first cell carries on the scan text above it, so the two must stay
    // next to each other.
    return cli::columns({
        {QStringLiteral("on CHANNELS..."),
         QStringLiteral("switch channels on: 5, 1-4 or 1-4,7 (%1), or a name")
             .arg(frame::channelRange())},
        {QStringLiteral("off CHANNELS..."), QStringLiteral("switch channels off")},
        {QStringLiteral("all on|off"),
         QStringLiteral("switch channels %1").arg(frame::channelRange())},
        {QStringLiteral("pulse CHANNEL TIME"),
         QStringLiteral("switch on, wait (2, 0.5, 500ms, 1h: 0.1 s to 24 h), switch off")},
        {QStringLiteral("scan"), QStringLiteral("send to channels 00-%1 hex, show which answered;")
                                     .arg(frame::lastScanChannelText())},
        {QString(), QStringLiteral("with the default --command 55 it switches channels %1 off")
                        .arg(frame::channelRange(u"-"))},
        {QStringLiteral("send XX XX XX XX XX"),
         QStringLiteral("send one raw frame of hexadecimal bytes")},
        {QStringLiteral("listen"), QStringLiteral("print what the board sends until stopped")},
    });
}

void addOptions(QCommandLineParser& parser)
{
    cli::prepareParser(parser);
    // One arg call with four values replaces the markers in a single pass, so a percent sign
    // inside an inserted text is not taken for another marker. Chained arg calls would not give
    // that.
    parser.setApplicationDescription(QString::fromLatin1(kDescription)
                                         .arg(QLatin1String(cli::kBoardLineText), commandList(),
                                              serial::portRuleHelp(), frame::boardKind()));
    // The names come from the constants that isSet and value are called with further down.
    // Declaring v and verbose as one option lets isSet(kVerboseOption) see either spelling.
    parser.addOptions({
        cli::portOption(),
        frame::gapOption(),
        {kWaitReplyOption,
         QStringLiteral("After each frame wait up to this many seconds for the board's answer "
                        "and print it. An answer is a whole frame (AA AA, channel, command, "
                        "check byte) with a right check byte for the channel just sent; the "
                        "simulated board answers by sending the frame back. Anything else "
                        "is printed and ends with status 1."),
         QStringLiteral("seconds")},
        {kWaitPortOption,
         QStringLiteral("Wait up to this many seconds for the device to appear before the "
                        "first frame (an adapter being plugged in)."),
         QStringLiteral("seconds")},
        {kDryRunOption, QStringLiteral("Print the frames instead of sending them.")},
        {{QStringLiteral("v"), kVerboseOption}, QStringLiteral("Print each frame as it is sent.")},
        {kFixCheckOption, QStringLiteral("send: work out the check byte (commands 55, AA, 66).")},
        {kCommandOption,
         QStringLiteral("scan: the command byte to send (default 55, which switches "
                        "channels %1 off; AA switches them on).")
             .arg(frame::channelRange(u"-")),
         QStringLiteral("XX")},
        {kSecondsOption, QStringLiteral("listen: stop after this many seconds."),
         QStringLiteral("seconds")},
        cli::listPortsOption(),
        {kConfigOption,
         QStringLiteral("Take the board's port, channel names and rules (pulse, interlock) "
                        "from this board file."),
         QStringLiteral("file")},
        {kBoardOption, QStringLiteral("The board of --config (needed when it has more than one)."),
         QStringLiteral("id")},
    });
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("on, off, all, pulse, scan, send or listen."),
                                 QStringLiteral("command [arguments...]"));
}

// A UsageError converts implicitly to each variant and optional returned here, so a function can
// return the refusal directly.
UsageError refusal(const QString& message)
{
    return UsageError{message};
}

using Names = std::map<int, QString>;

// A channel list, or one channel's name from the board file (in any case).
std::variant<std::vector<std::uint8_t>, UsageError> channelsOf(const QString& text,
                                                               const Names& names)
{
    // The list reading is tried before the names, so a word that is a valid channel list means
    // those channels even if a board uses the same text as a name.
    const auto listed = frame::channelList(text);
    if (const auto* channels = std::get_if<std::vector<std::uint8_t>>(&listed))
        return *channels;
    // The map is ordered by channel number, so if two names differ in case alone, the lower
    // channel is the one found.
    for (const auto& [channel, name] : names)
        if (name.compare(text, Qt::CaseInsensitive) == 0)
            return std::vector<std::uint8_t>{static_cast<std::uint8_t>(channel)};
    // The list parser's own reason is kept and the board's names are added to it, as the word may
    // have been meant as either.
    QString reason = std::get<QString>(listed);
    if (!names.empty()) {
        QStringList known;
        for (const auto& [channel, name] : names)
            known << name;
        reason +=
            QStringLiteral(", or a name of the board: %1").arg(known.join(QStringLiteral(", ")));
    }
    return refusal(reason);
}

// Builds one frame per channel, in the order the words were typed. Repeats across words are kept:
// "on 3 3" gives two frames for channel 3. The first bad word discards what was built before it,
// so a partly valid line sends nothing.
std::variant<std::vector<frame::Frame>, UsageError> channelFrames(const QStringList& channels,
                                                                  std::uint8_t command,
                                                                  const QString& name,
                                                                  const Names& names)
{
    if (channels.isEmpty())
        return refusal(QStringLiteral("%1 needs at least one channel (%2)")
                           .arg(name, frame::channelRange(u"-")));
    std::vector<frame::Frame> frames;
    for (const QString& text : channels) {
        const auto listed = channelsOf(text, names);
        if (const auto* error = std::get_if<UsageError>(&listed))
            return *error;
        // commandFrame's result is dereferenced unchecked, so callers must pass a command it can
        // build a frame for; commandPlan passes the on or the off command.
        for (const std::uint8_t channel : std::get<std::vector<std::uint8_t>>(listed))
            frames.push_back(*frame::commandFrame(channel, command));
    }
    return frames;
}

// pulse CHANNEL TIME: the ON, checked; the pulse's length into length.
std::variant<std::vector<frame::Frame>, UsageError>
pulseFrames(const QStringList& arguments, const Names& names, std::chrono::milliseconds& length)
{
    if (arguments.size() != 2)
        return refusal(QStringLiteral("pulse takes a channel and a time, for example: pulse 3 2"));
    const auto channels = channelsOf(arguments[0], names);
    if (const auto* error = std::get_if<UsageError>(&channels))
        return *error;
    const auto& listed = std::get<std::vector<std::uint8_t>>(channels);
    // A single word can still stand for several channels, such as 1-4, so the count of arguments
    // above is not enough.
    if (listed.size() != 1)
        return refusal(QStringLiteral("pulse takes one channel, not %1").arg(arguments[0]));
    // A plain number is tried as seconds first, and a text that fails there is tried as a duration
    // with a unit. "2" is thus two seconds, while "500ms" gets its value from the second reading.
    auto time = cli::secondsValue(arguments[1]);
    if (!time)
        time = config::durationValue(arguments[1]);
    // Both limits are themselves allowed. The test for an empty time must come first, since the
    // comparisons dereference it.
    if (!time || *time < rules::kShortestPulse || *time > rules::kLongestPulse)
        return refusal(cli::badValue(QStringLiteral("pulse time"), arguments[1],
                                     QStringLiteral("give seconds from 0.1 to 86400, or a time "
                                                    "such as 500ms, 2min or 1h")));
    // Written after all checks have passed, so a refused pulse leaves the caller's length
    // untouched.
    length = *time;
    // Just the ON is built here. The length travels separately through ruleCommands to
    // ruledFrames, whose result replaces this frame in the plan.
    return std::vector<frame::Frame>{*frame::commandFrame(listed.front(), frame::kCommandOn)};
}

// The commands of a checked line for the board's rules.
std::variant<std::vector<rules::Command>, UsageError>
ruleCommands(const QString& command, const QStringList& words, const Plan& plan,
             const rules::Rules& rules, std::chrono::milliseconds pulseLength)
{
    std::vector<rules::Command> commands;
    if (command == u"all") {
        // The whole line becomes one command without a channel, although the plan holds a frame
        // for each channel. Reading words[0] relies on allFrames having accepted exactly one word,
        // on or off, so anything but on means off here. This path returns before the interlock
        // check below.
        commands.push_back(rules::Command{
            words[0].toLower() == u"on" ? rules::Action::AllOn : rules::Action::AllOff, 0, {}, {}});
        return commands;
    }
    // Maps an interlock group to the channel this line switches on in it. A second channel for a
    // group is refused, so one entry per group is enough.
    std::map<std::size_t, int> onInGroup;
    for (const frame::Frame& bytes : plan.frames) {
        // Byte 2 is the channel, after the two AA bytes: AA AA 05 AA AF gives channel 5. The
        // action starts as Raw and stays so for send, which keeps its bytes as they were typed or
        // completed.
        rules::Command next{rules::Action::Raw, bytes[2], {}, bytes};
        if (command == u"on" || command == u"pulse") {
            next.action = command == u"on" ? rules::Action::On : rules::Action::Pulse;
            // For on this is zero, because pulseFrames is what sets the length.
            next.length = pulseLength;
            if (const auto group = rules::groupOf(rules, next.channel)) {
                const auto earlier = onInGroup.find(*group);
                // Naming the same channel twice is no conflict. With 3 and 4 in one group, "on 3
                // 3" passes, but "on 3 4" finds 3 stored when it reaches 4 and is refused.
                if (earlier != onInGroup.end() && earlier->second != next.channel)
                    return refusal(QStringLiteral("channels %1 and %2 are interlocked: switch on "
                                                  "one of them")
                                       .arg(earlier->second)
                                       .arg(next.channel));
                onInGroup[*group] = next.channel;
            }
        } else if (command == u"off") {
            next.action = rules::Action::Off;
        }
        commands.push_back(next);
    }
    return commands;
}

std::variant<std::vector<frame::Frame>, UsageError> allFrames(const QStringList& arguments)
{
    // A wrong number of arguments leaves state empty, which fails the next test, so one message
    // covers both mistakes.
    const QString state = arguments.size() == 1 ? arguments[0].toLower() : QString();
    if (state != u"on" && state != u"off")
        return refusal(QStringLiteral("all takes one argument: on or off"));
    const std::uint8_t command = state == u"on" ? frame::kCommandOn : frame::kCommandOff;
    std::vector<frame::Frame> frames;
    // Starts at channel 1, unlike a scan, which also sends to channel 00.
    for (int channel = 1; channel <= frame::kChannelCount; ++channel)
        frames.push_back(*frame::commandFrame(static_cast<std::uint8_t>(channel), command));
    return frames;
}

std::variant<std::vector<frame::Frame>, UsageError> rawFrame(const QStringList& arguments,
                                                             bool fixCheck)
{
    // The bytes must be separate words; the same frame typed without spaces counts as one argument
    // and is refused.
    if (arguments.size() != 5)
        return refusal(QStringLiteral("send takes exactly five hexadecimal bytes, "
                                      "for example: send AA AA 05 AA AF"));
    auto bytes = frame::hexFrame(arguments, fixCheck);
    if (const auto* reason = std::get_if<QString>(&bytes))
        return refusal(*reason);
    return std::vector<frame::Frame>{std::get<frame::Frame>(bytes)};
}

std::variant<std::vector<frame::Frame>, UsageError> scanFrames(const QStringList& arguments,
                                                               const QString& commandText)
{
    if (!arguments.isEmpty())
        return refusal(QStringLiteral("scan takes no arguments (use --command XX)"));
    // Two checks with different messages follow: text that is no hexadecimal byte fails the first,
    // and a byte such as 12, which reads well but is not a command with a known check byte, fails
    // the second.
    const auto command = frame::hexByte(commandText);
    if (!command)
        return refusal(cli::badValue(QStringLiteral("--command"), commandText,
                                     QStringLiteral("write it as hexadecimal 00 to FF")));
    // This also protects the loop below, which dereferences commandFrame's result for the command
    // without a test.
    if (!frame::commandDigit(*command))
        return refusal(QStringLiteral("scan --command must be 55, AA or 66, the commands whose "
                                      "check byte the board knows, not %1")
                           .arg(commandText));
    std::vector<frame::Frame> frames;
    // Both ends are included, so there is one frame more than there are channels, the first of
    // them for 00.
    for (int channel = 0; channel <= frame::kChannelCount; ++channel)
        frames.push_back(*frame::commandFrame(static_cast<std::uint8_t>(channel), *command));
    return frames;
}

// An option that does nothing for the command is refused rather than
// ignored: "listen --wait-reply 2" was meant to do something.
std::optional<UsageError> unusedOption(const QCommandLineParser& parser, const QString& command)
{
    // Everything but listen sends, and scan sends without counting as a switching command here. So
    // --wait-reply is refused for scan, while --gap is accepted.
    const bool sends = command != u"listen";
    const bool switches = sends && command != u"scan";
    // An option missing from this table is accepted with every command; --wait-port is one, as
    // listen opens the port too. A new option tied to certain commands needs a row here, or it
    // would be silently ignored elsewhere. The option member is a reference, so it must name
    // something that outlives the loop, as the constants at the top do.
    const struct
    {
        const QString& option;
        bool applies;
    } rules[] = {
        {kGapOption, sends},
        {kDryRunOption, sends},
        {kVerboseOption, sends},
        {kWaitReplyOption, switches},
        {kFixCheckOption, command == u"send"},
        {kCommandOption, command == u"scan"},
        {kSecondsOption, command == u"listen"},
    };
    // Table order decides what is reported: "listen --verbose --dry-run" names --dry-run,
    // whichever was typed first.
    for (const auto& rule : rules) {
        if (parser.isSet(rule.option) && !rule.applies)
            return refusal(cli::doesNotApply(QStringLiteral("--") + rule.option, command));
    }
    return std::nullopt;
}

// A wait of nothing would end before the answer could come.
constexpr std::chrono::milliseconds kLeastWait{1};

// The limits just shape the message; the caller has already tested the value against its own range
// and must pass that same range.
UsageError badSeconds(const QCommandLineParser& parser, const QString& option,
                      std::chrono::milliseconds least, std::chrono::milliseconds most)
{
    return refusal(cli::badValue(QStringLiteral("--") + option, parser.value(option),
                                 cli::secondsWanted(least, most)));
}

// Fills the plan's times from the options. The gap is set on each successful call, while the other
// three keep the Plan's own defaults when their option is absent. On an error the plan may be
// partly filled, and the caller drops it.
std::optional<UsageError> readTimes(const QCommandLineParser& parser, Plan& plan)
{
    const auto gap = frame::readGapOption(parser);
    if (const auto* error = std::get_if<UsageError>(&gap))
        return *error;
    plan.gap = std::get<std::chrono::milliseconds>(gap);
    if (parser.isSet(kWaitReplyOption)) {
        const auto wait = cli::secondsValue(parser.value(kWaitReplyOption));
        // Zero is refused and the maximum itself is allowed. The empty test stands first because
        // the other two read the value.
        if (!wait || wait->count() <= 0 || *wait > kMaxReplyWait)
            return badSeconds(parser, kWaitReplyOption, kLeastWait, kMaxReplyWait);
        plan.replyWait = *wait;
    }
    if (parser.isSet(kSecondsOption)) {
        const auto seconds = cli::secondsValue(parser.value(kSecondsOption));
        if (!seconds || seconds->count() <= 0 || *seconds > kMaxListen)
            return badSeconds(parser, kSecondsOption, kLeastWait, kMaxListen);
        plan.listenFor = *seconds;
    }
    if (parser.isSet(kWaitPortOption)) {
        const auto wait = cli::secondsValue(parser.value(kWaitPortOption));
        // Unlike the two waits above, zero is accepted here, and the message gives 0 as the lower
        // limit to match.
        if (!wait || *wait > kMaxPortWait)
            return badSeconds(parser, kWaitPortOption, std::chrono::milliseconds(0), kMaxPortWait);
        plan.portWait = *wait;
    }
    return std::nullopt;
}

// Builds the plan for the command word, all but its device, which planFromArguments adds. A null
// board means no --config: no names are known and the rules are empty. Problems are reported in a
// fixed order: the command and its arguments, options that do not apply, times, then the board's
// rules.
std::variant<Plan, UsageError> commandPlan(const QCommandLineParser& parser,
                                           const config::BoardSettings* board)
{
    QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        return refusal(
            QStringLiteral("no command given (on, off, all, pulse, scan, send or listen)"));
    const Names names = board ? board->names : Names{};
    const rules::Rules boardRules = board ? board->rules : rules::Rules{};
    // An output of pulseFrames; it stays zero for the other commands.
    std::chrono::milliseconds pulseLength{0};
    // Verbs in any case, as ON and OFF are written on relay cards.
    const QString typed = words.takeFirst();
    // The lower-case form is what gets compared and passed on, while typed is kept so that the
    // unknown-command message shows the user's own spelling.
    const QString command = typed.toLower();

    // Starts out as an empty list of frames, not an error. The listen branch leaves it that way,
    // so the shared check and move below work for it as well.
    std::variant<std::vector<frame::Frame>, UsageError> frames;
    Plan plan;
    plan.action = Action::Send;
    if (command == u"on") {
        frames = channelFrames(words, frame::kCommandOn, command, names);
    } else if (command == u"off") {
        frames = channelFrames(words, frame::kCommandOff, command, names);
    } else if (command == u"pulse") {
        frames = pulseFrames(words, names, pulseLength);
    } else if (command == u"all") {
        frames = allFrames(words);
    } else if (command == u"send") {
        frames = rawFrame(words, parser.isSet(kFixCheckOption));
    } else if (command == u"scan") {
        plan.action = Action::Scan;
        // The default goes through the same text check as a value given by the user.
        const QString commandByte =
            parser.isSet(kCommandOption) ? parser.value(kCommandOption) : QStringLiteral("55");
        frames = scanFrames(words, commandByte);
    } else if (command == u"listen") {
        plan.action = Action::Listen;
        if (!words.isEmpty())
            return refusal(QStringLiteral("listen takes no arguments (use --seconds S)"));
    } else {
        return refusal(QStringLiteral("unknown command '%1'; the commands are on, off, all, "
                                      "pulse, scan, send and listen")
                           .arg(typed));
    }
    if (const auto* error = std::get_if<UsageError>(&frames))
        return *error;
    plan.frames = std::get<std::vector<frame::Frame>>(std::move(frames));
    if (auto error = unusedOption(parser, command))
        return *error;
    // Must come before the rules are applied, because ruledFrames is given plan.gap.
    if (auto error = readTimes(parser, plan))
        return *error;
    plan.dryRun = parser.isSet(kDryRunOption);
    plan.verbose = parser.isSet(kVerboseOption);
    const bool sendsSwitches = plan.action == Action::Send;
    // A raw send has the action Send too, so with a board file it is put to the rules like on and
    // off; scan and listen are not. A pulse takes this path even without a board, with empty
    // rules, since its length has to be worked into the plan. A plain "on 1" without a board skips
    // the block and keeps its frames.
    if (sendsSwitches && (board || command == u"pulse")) {
        const auto commands = ruleCommands(command, words, plan, boardRules, pulseLength);
        if (const auto* error = std::get_if<UsageError>(&commands))
            return *error;
        auto ruled =
            ruledFrames(boardRules, std::get<std::vector<rules::Command>>(commands), plan.gap);
        if (const auto* error = std::get_if<UsageError>(&ruled))
            return *error;
        auto& timed = std::get<RuledFrames>(ruled);
        // Frames, waits and pulse OFFs come from one result and are replaced together; taking over
        // just some of them would leave the plan inconsistent.
        plan.frames = std::move(timed.frames);
        plan.waits = std::move(timed.waits);
        plan.pulseOffs = std::move(timed.pulseOffs);
        plan.notice = timed.notice;
    }
    return plan;
}

// The board --config and --board name; nothing without --config.
std::variant<std::optional<config::BoardSettings>, UsageError>
boardFromFile(const QCommandLineParser& parser, const BoardFileReader& readBoardFile)
{
    // Without --config the result is an empty optional, which is not an error: the caller then
    // settles the port by other means.
    if (!parser.isSet(kConfigOption)) {
        if (parser.isSet(kBoardOption))
            return refusal(QStringLiteral("--board needs --config, the file that describes it"));
        return std::nullopt;
    }
    // The board file names the port itself, so a --port beside it would leave two answers to the
    // same question.
    if (parser.isSet(cli::portOption()))
        return refusal(cli::notTogether(QStringLiteral("--config"), QStringLiteral("--port")));
    const QString path = parser.value(kConfigOption);
    if (path.isEmpty())
        return refusal(cli::needsValue(QStringLiteral("--config"), QStringLiteral("a board file"),
                                       QStringLiteral("--config /etc/relay-mqtt/boards.toml")));
    const auto read = readBoardFile(path);
    if (const auto* error = std::get_if<UsageError>(&read))
        return *error;
    const auto& file = std::get<config::BoardsFile>(read);
    // A given id has to match, even if the file holds a single board. Without --board a lone board
    // is taken. The board is returned as a copy, since the file's contents end with this function.
    if (parser.isSet(kBoardOption)) {
        if (const config::BoardSettings* board =
                config::findBoard(file, parser.value(kBoardOption)))
            return *board;
    } else if (file.boards.size() == 1) {
        return file.boards.front();
    }
    // Reached when --board matched nothing, or when it was left out and there was no lone board to
    // take. Both messages list the ids in the file's order.
    QStringList ids;
    for (const config::BoardSettings& board : file.boards)
        ids << board.id;
    const QString listed = ids.join(QStringLiteral(", "));
    if (!parser.isSet(kBoardOption))
        return refusal(QStringLiteral("%1 describes several boards: choose one with --board (%2)")
                           .arg(path, listed));
    return refusal(cli::badValue(QStringLiteral("--board"), parser.value(kBoardOption),
                                 QStringLiteral("%1 describes %2").arg(path, listed)));
}

} // namespace

// Parses the arguments, whose first entry is the program's name, and returns a plan, an
// information text or a usage error. portNotice may be null. It is written when the port was
// settled without a board file, even if the command is refused afterwards, so a caller should look
// at the result before printing it.
cli::Parsed<Plan> planFromArguments(const QStringList& arguments, const QString& portVariable,
                                    const serial::RememberedPort& remembered, QString* portNotice,
                                    const BoardFileReader& readBoardFile)
{
    QCommandLineParser parser;
    addOptions(parser);
    // parse reports a failure back, where QCommandLineParser's process would print the error and
    // end the program itself.
    if (!parser.parse(arguments)) {
        // "-1" reads as an option to the parser; to the user it is a channel.
        static const QRegularExpression negativeNumber(QStringLiteral("^-[0-9]+$"));
        // Looked at after a failed parse, to replace the parser's message with a clearer one: "on
        // -1" fails as an unknown option, and the search finds "-1". mid(1) leaves out the
        // program's name.
        for (const QString& word : arguments.mid(1)) {
            if (negativeNumber.match(word).hasMatch())
                return refusal(QStringLiteral("%1 is not a channel: channels are %2")
                                   .arg(word, frame::channelRange()));
        }
        return refusal(cli::parserError(parser.errorText()));
    }

    // Answered before the port and board file are looked at, so a bad port setting does not keep
    // the user from the help. An unknown option on the same line is still an error, as parsing
    // came first.
    if (parser.isSet(kHelpOption))
        return cli::Information{cli::helpText(parser)};
    if (parser.isSet(kVersionOption))
        return cli::Information{cli::versionText()};
    Plan plan;
    const auto argument = cli::readPortOption(parser);
    if (const auto* error = std::get_if<UsageError>(&argument))
        return *error;
    const auto fromFile = boardFromFile(parser, readBoardFile);
    if (const auto* error = std::get_if<UsageError>(&fromFile))
        return *error;
    // A reference into fromFile, which must live until commandPlan has used the pointer made from
    // it.
    const auto& board = std::get<std::optional<config::BoardSettings>>(fromFile);
    QString device;
    // With a board file its port is final; the variable and the remembered port are not consulted.
    if (board) {
        device = board->port;
    } else {
        // A null variable text is passed on as no value at all, while an empty but non-null one
        // still counts as given. Testing isEmpty here would merge the two cases.
        const serial::StartPort port = serial::startPort(
            std::get<QString>(argument),
            portVariable.isNull() ? std::nullopt : std::optional(portVariable), remembered);
        if (!port.usageError.isEmpty())
            return refusal(port.usageError);
        if (portNotice)
            *portNotice = port.notice;
        device = port.device;
    }
    // Returns before commandPlan, so --list-ports needs no command word, and one that is given is
    // not checked. The device chosen above still goes into the plan.
    if (parser.isSet(kListPortsOption)) {
        plan.action = Action::ListPorts;
        plan.device = device;
        return plan;
    }

    auto planned = commandPlan(parser, board ? &*board : nullptr);
    if (auto* error = std::get_if<UsageError>(&planned))
        return *error;
    std::get<Plan>(planned).device = device;
    return std::get<Plan>(planned);
}

} // namespace ctl
