// SPDX-License-Identifier: MIT
#include "config/boards_file.h"

#include "config/duration.h"
#include "frame/channel_texts.h"
#include "frame/pacing.h"
#include "frame/typed_values.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <toml++/toml.h>

namespace config {
namespace {

using std::chrono::milliseconds;

// What refuses the file, thrown from deep in the checks and caught once.
struct Refused
{
    // The offending key or value, or the table that lacks a required one; 1:1 when the file has no
    // board entry at all.
    Place place;
    QString message;
};

// toml++ counts lines and columns from 1, as Place does, so the numbers carry over unchanged.
Place placeOf(const toml::source_region& region)
{
    return Place{static_cast<int>(region.begin.line), static_cast<int>(region.begin.column)};
}

// Being noreturn lets callers use a value right after the check that refuses a bad one, and lets
// powerOnAt end without a return.
[[noreturn]] void refuse(const toml::node& node, const QString& message)
{
    throw Refused{placeOf(node.source()), message};
}

// A string_view need not end in a zero byte, so the length goes along. TOML text is UTF-8.
QString textOf(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Refuses the first key of table that is not one of known.
void checkKeys(const toml::table& table, const QStringList& known, const QString& where)
{
    for (const auto& [key, node] : table) {
        const QString name = textOf(key.str());
        if (known.contains(name))
            continue;
        // Builds the list of expected keys for the message: "a" alone, "a or b" for two, "a, b or
        // c" for three.
        QString wanted = known.first();
        if (known.size() > 1)
            wanted = QStringList(known.begin(), known.end() - 1).join(QStringLiteral(", ")) +
                     QStringLiteral(" or ") + known.last();
        QString message =
            QStringLiteral("unknown key '%1' in %2: expected %3").arg(name, where, wanted);
        // No table lists this key as known, so it gets here from whichever table it is written in.
        // The special message says where a password belongs and does not repeat the value.
        if (name == u"password")
            message = QStringLiteral("a password is never written here: name its file in "
                                     "password-file, or set RELAY_MQTT_PASSWORD");
        // Points at the key itself, not at its value, unlike refuse, which takes the place of a
        // node.
        throw Refused{placeOf(key.source()), message};
    }
}

QString textAt(const toml::node& node, const QString& key)
{
    // A number or a boolean is not turned into text: id = 5 is refused, id = "5" is read. An empty
    // text passes here; callers that need more check it themselves.
    const auto text = node.value<std::string>();
    if (!node.is_string() || !text)
        refuse(node, QStringLiteral("%1 must be a text in quotes").arg(key));
    return QString::fromStdString(*text);
}

PlacedText placedText(const toml::node& node, const QString& key)
{
    return PlacedText{textAt(node, key), placeOf(node.source())};
}

bool boolAt(const toml::node& node, const QString& key)
{
    // The type is checked first, so the read below always has a value to give.
    if (!node.is_boolean())
        refuse(node, QStringLiteral("%1 must be true or false").arg(key));
    return *node.value<bool>();
}

// The reference points into the parsed tree, so it holds only while the root table in
// boardsFromText lives. The example is used only in the message.
const toml::table& tableAt(const toml::node& node, const QString& key, const QString& example)
{
    if (!node.is_table())
        refuse(node, QStringLiteral("%1 must be a table, for example %2").arg(key, example));
    return *node.as_table();
}

// TOML keys are text even when written bare: in { 1 = "Fan" } the key arrives as "1" and has to be
// parsed. Channels written as values go through channelAt instead.
int channelOfKey(const toml::key& key, const QString& table)
{
    const auto channel = frame::channelNumber(textOf(key.str()));
    if (!channel)
        throw Refused{placeOf(key.source()),
                      QStringLiteral("bad channel '%1' in %2: channels are %3")
                          .arg(textOf(key.str()), table, frame::channelRange())};
    return *channel;
}

int channelAt(const toml::node& node, const QString& where)
{
    const auto number = node.value<std::int64_t>();
    // Both 5.0 and "5" are refused, as only a TOML integer will do. The range is tested on the
    // 64-bit number, before it is narrowed to int.
    if (!node.is_integer() || !number || *number < 1 || *number > frame::kChannelCount)
        refuse(node, QStringLiteral("bad channel in %1: channels are numbers from %2")
                         .arg(where, frame::channelRange()));
    return static_cast<int>(*number);
}

// Both bounds are allowed values. The range text is only the wording of the same bounds for the
// message, so a caller that changes least or most must change it too.
milliseconds durationAt(const toml::node& node, const QString& key, milliseconds least,
                        milliseconds most, const QString& range)
{
    const auto written = node.value<std::string>();
    // A value without quotes, such as gap = 500, ends up as no duration, just like a text that
    // does not parse, and both get the message with the examples.
    const auto duration = node.is_string() && written
                              ? durationValue(QString::fromStdString(*written))
                              : std::nullopt;
    if (!duration)
        refuse(node,
               QStringLiteral("%1 must be a time in quotes, %2").arg(key, durationExamples()));
    if (*duration < least || *duration > most)
        refuse(node, QStringLiteral("%1 must last %2").arg(key, range));
    return *duration;
}

BrokerSettings brokerFrom(const toml::node& node)
{
    const toml::table& table =
        tableAt(node, QStringLiteral("broker"), QStringLiteral("[broker] url = \"mqtt://host\""));
    // Runs before any value is read. A key read below must also stand in this list, or a file that
    // uses it is refused.
    checkKeys(table,
              {"url", "topic-prefix", "username", "password-file", "ca-file", "discovery-prefix",
               "discovery", "wait"},
              QStringLiteral("[broker]"));
    BrokerSettings broker;
    // Pairs each text key with the member it fills, so one loop reads them all. A new text setting
    // needs a row here, a member and an entry in the list above.
    const std::pair<const char*, std::optional<PlacedText> BrokerSettings::*> texts[] = {
        {"url", &BrokerSettings::url},
        {"topic-prefix", &BrokerSettings::topicPrefix},
        {"username", &BrokerSettings::username},
        {"password-file", &BrokerSettings::passwordFile},
        {"ca-file", &BrokerSettings::caFile},
        {"discovery-prefix", &BrokerSettings::discoveryPrefix},
    };
    // A key that is not in the table leaves its member without a value, so a program can tell "not
    // set" from any text that was written.
    for (const auto& [key, member] : texts)
        if (const toml::node* value = table.get(key))
            broker.*member = placedText(*value, QString::fromLatin1(key));
    // An explicit false is stored as a value and stays distinct from a missing key.
    if (const toml::node* value = table.get("discovery"))
        broker.discovery = boolAt(*value, QStringLiteral("discovery"));
    if (const toml::node* value = table.get("wait"))
        broker.wait = boolAt(*value, QStringLiteral("wait"));
    return broker;
}

std::map<int, QString> namesFrom(const toml::node& node)
{
    const auto& table =
        tableAt(node, QStringLiteral("names"), QStringLiteral("{ 1 = \"Fan\", 5 = \"Pump\" }"));
    std::map<int, QString> names;
    for (const auto& [key, value] : table) {
        const int channel = channelOfKey(key, QStringLiteral("names"));
        // Trimmed before the checks and stored that way: " Fan " becomes "Fan", and a name of
        // blanks alone is refused as empty.
        const QString name = textAt(value, QStringLiteral("a channel's name")).trimmed();
        const bool printable =
            std::all_of(name.begin(), name.end(), [](QChar c) { return c.isPrint(); });
        if (name.isEmpty() || name.size() > 64 || !printable)
            refuse(value, QStringLiteral("a channel's name must be 1 to 64 printable characters"));
        names[channel] = name;
    }
    return names;
}

std::map<int, milliseconds> pulsesFrom(const toml::node& node)
{
    const auto& table = tableAt(node, QStringLiteral("pulse"), QStringLiteral("{ 3 = \"2s\" }"));
    std::map<int, milliseconds> pulses;
    // The key gives the channel and the value its length: 3 = "2s" stores 2000 ms for channel 3.
    // Channels that are not listed get no entry.
    for (const auto& [key, value] : table)
        pulses[channelOfKey(key, QStringLiteral("pulse"))] =
            durationAt(value, QStringLiteral("a pulse"), rules::kShortestPulse,
                       rules::kLongestPulse, QStringLiteral("from 0.1 seconds to 24 hours"));
    return pulses;
}

std::vector<std::vector<int>> interlocksFrom(const toml::node& node)
{
    const QString example = QStringLiteral("interlock = [[5, 6], [7, 8]]");
    const toml::array* groups = node.as_array();
    if (!groups)
        refuse(node, QStringLiteral("interlock must be a list of channel lists, for example %1")
                         .arg(example));
    std::vector<std::vector<int>> interlocks;
    // Where each channel was first listed, across all groups, so that a repeat can name the
    // earlier place. The pointers lead into the parsed tree, which outlives this call.
    std::map<int, const toml::node*> seen;
    for (const toml::node& groupNode : *groups) {
        const toml::array* group = groupNode.as_array();
        if (!group)
            refuse(groupNode, QStringLiteral("an interlock group must be a list of channels, "
                                             "for example [5, 6]"));
        // A group restrains its channels against each other, so one channel alone would mean
        // nothing.
        if (group->size() < 2)
            refuse(groupNode, QStringLiteral("an interlock group needs two channels or more"));
        std::vector<int> members;
        for (const toml::node& member : *group) {
            const int channel = channelAt(member, QStringLiteral("interlock"));
            // Catches a repeat within one group as well as across groups: [[5, 5]] is refused, and
            // [[5, 6], [6, 7]] is refused at the second 6 with the place of the first.
            if (const auto earlier = seen.find(channel); earlier != seen.end())
                refuse(member,
                       QStringLiteral("channel %1 is already in an interlock group at %2:%3")
                           .arg(channel)
                           .arg(earlier->second->source().begin.line)
                           .arg(earlier->second->source().begin.column));
            seen[channel] = &member;
            members.push_back(channel);
        }
        // The order written inside a group is not kept: [6, 5] is stored as 5, 6, so
        // checkPowerOnInterlocks names the lower channel first. The groups themselves stay in file
        // order.
        std::sort(members.begin(), members.end());
        interlocks.push_back(members);
    }
    return interlocks;
}

rules::PowerOn powerOnAt(const toml::node& node)
{
    const auto written = node.value<std::string>();
    // Anything but a string matches none of the four words and so reaches the refusal at the end.
    const QString text = node.is_string() && written ? QString::fromStdString(*written) : QString();
    if (text == u"off")
        return rules::PowerOn::Off;
    if (text == u"on")
        return rules::PowerOn::On;
    if (text == u"restore")
        return rules::PowerOn::Restore;
    if (text == u"unknown")
        return rules::PowerOn::Unknown;
    refuse(node, QStringLiteral("a power-on state must be \"off\", \"on\", \"restore\" or "
                                "\"unknown\""));
}

// Takes one state for the whole board, or a table of channels: { default = "off", 3 = "on" } turns
// every entry off and then sets channel 3, at index 2, to on.
void readPowerOn(const toml::node& node, rules::Rules& rules)
{
    if (!node.is_table()) {
        rules.powerOn.fill(powerOnAt(node));
        return;
    }
    const toml::table& table = *node.as_table();
    // The default must be filled in before the single channels are set, or it would overwrite
    // them. Without one, channels that are not listed keep the state they already had in rules.
    if (const toml::node* fallback = table.get("default"))
        rules.powerOn.fill(powerOnAt(*fallback));
    // "default" is skipped because channelOfKey would refuse it as a bad channel. Channels count
    // from 1 and the array from 0, hence the minus one.
    for (const auto& [key, value] : table)
        if (key.str() != "default")
            rules.powerOn[channelOfKey(key, QStringLiteral("power-on")) - 1] = powerOnAt(value);
}

// Two channels of a group both on at power-on cannot be.
void checkPowerOnInterlocks(const toml::node& node, const rules::Rules& rules)
{
    // Compares two settings, so rules must already hold both the interlocks and the power-on
    // states. Only On counts: a group with one channel On and another Restore passes.
    for (const auto& group : rules.interlocks) {
        std::vector<int> on;
        for (const int channel : group)
            if (rules.powerOn[channel - 1] == rules::PowerOn::On)
                on.push_back(channel);
        // The message names the first two; with 5, 6 and 7 all on it speaks of 5 and 6.
        if (on.size() > 1)
            refuse(node, QStringLiteral("channels %1 and %2 are interlocked: at most one of them "
                                        "may be \"on\" at power-on")
                             .arg(on[0])
                             .arg(on[1]));
    }
}

// Reads and checks one board. The first problem throws, so a board that is returned has passed
// every check here; comparing it with the other boards is left to boardsFrom.
BoardSettings boardFrom(const toml::node& node)
{
    const toml::table& table =
        tableAt(node, QStringLiteral("board"), QStringLiteral("[[board]] id = \"greenhouse\""));
    checkKeys(
        table,
        {"id", "port", "names", "pulse", "interlock", "dead-time", "power-on", "gap", "allow-raw"},
        QStringLiteral("[[board]]"));
    BoardSettings board;
    // Kept after reading so that boardsFrom can say where an earlier board with the same id or
    // port stands.
    board.place = placeOf(table.source());
    const toml::node* id = table.get("id");
    // A missing key has no place of its own, so the refusal points at the board's table.
    if (!id)
        refuse(table, QStringLiteral("a board needs its id, for example id = \"greenhouse\""));
    board.id = textAt(*id, QStringLiteral("id"));
    // Spelled out as ASCII ranges because QChar's own letter test would also accept letters such
    // as é. The characters with a meaning in MQTT topics (+, # and /) stay out as well.
    const bool idChars = std::all_of(board.id.begin(), board.id.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'_' || c == u'-';
    });
    if (board.id.isEmpty() || board.id.size() > 64 || !idChars)
        refuse(*id, QStringLiteral("an id is 1 to 64 letters, digits, _ and - (no +, # or /)"));
    const toml::node* port = table.get("port");
    if (!port)
        refuse(table, QStringLiteral("board '%1' needs its port, for example port = "
                                     "\"/dev/serial/by-id/usb-...\"")
                          .arg(board.id));
    board.port = textAt(*port, QStringLiteral("port"));
    if (board.port.isEmpty())
        refuse(*port, QStringLiteral("port must name a device, for example \"/dev/ttyUSB0\""));
    if (const toml::node* names = table.get("names"))
        board.names = namesFrom(*names);
    if (const toml::node* pulses = table.get("pulse"))
        board.rules.pulses = pulsesFrom(*pulses);
    if (const toml::node* interlocks = table.get("interlock"))
        board.rules.interlocks = interlocksFrom(*interlocks);
    // Zero is allowed: "0s" is a valid dead time.
    if (const toml::node* deadTime = table.get("dead-time"))
        board.rules.deadTime = durationAt(*deadTime, QStringLiteral("dead-time"), milliseconds(0),
                                          milliseconds(60'000), QStringLiteral("0 to 60 seconds"));
    // Has to come after the interlocks are read, since the check compares the two. The order of
    // the keys in the file does not matter, as each is looked up by name.
    if (const toml::node* powerOn = table.get("power-on")) {
        readPowerOn(*powerOn, board.rules);
        checkPowerOnInterlocks(*powerOn, board.rules);
    }
    // Left without a value when the key is missing, which differs from "0s", a gap of zero.
    if (const toml::node* gap = table.get("gap"))
        board.gap = durationAt(*gap, QStringLiteral("gap"), milliseconds(0), frame::kMaxFrameGap,
                               QStringLiteral("0 to 60 seconds"));
    if (const toml::node* allowRaw = table.get("allow-raw"))
        board.allowRaw = boolAt(*allowRaw, QStringLiteral("allow-raw"));
    return board;
}

std::vector<BoardSettings> boardsFrom(const toml::node& node)
{
    const toml::array* tables = node.as_array();
    // A table written with single brackets, [board], is a table and not an array of tables, so it
    // is refused here.
    if (!tables)
        refuse(node, QStringLiteral("boards are written as [[board]] tables"));
    std::vector<BoardSettings> boards;
    for (const toml::node& table : *tables) {
        BoardSettings board = boardFrom(table);
        // Each new board is held against those already accepted, so the later of two clashing
        // boards is refused, and the message gives the place of the earlier one.
        for (const BoardSettings& earlier : boards) {
            const auto where =
                QStringLiteral("%1:%2").arg(earlier.place.line).arg(earlier.place.column);
            // The lookup cannot come back null, here or for the port below: boardFrom has already
            // refused a board without either key.
            if (earlier.id == board.id)
                refuse(*table.as_table()->get("id"),
                       QStringLiteral("board id '%1' is already used by the board at %2")
                           .arg(board.id, where));
            if (earlier.port == board.port)
                refuse(*table.as_table()->get("port"),
                       QStringLiteral("port %1 is already the port of board '%2' at %3")
                           .arg(board.port, earlier.id, where));
        }
        boards.push_back(std::move(board));
    }
    return boards;
}

} // namespace

QString placed(const QString& path, Place place, const QString& message)
{
    return QStringLiteral("%1:%2:%3: %4").arg(path).arg(place.line).arg(place.column).arg(message);
}

std::variant<BoardsFile, cli::UsageError> boardsFromText(const QString& path,
                                                         const QByteArray& text)
{
    // Filled step by step; when something is refused halfway, the partly filled file is dropped
    // and only the error is returned.
    BoardsFile file;
    file.path = path;
    try {
        // The tree lives until the end of the try block. The settings copy what they need out of
        // it, so nothing returned points into it.
        const toml::table root =
            toml::parse(std::string_view(text.constData(), text.size()), path.toStdString());
        checkKeys(root, {"broker", "board"}, QStringLiteral("the file"));
        if (const toml::node* broker = root.get("broker"))
            file.broker = brokerFrom(*broker);
        const toml::node* boards = root.get("board");
        // Nothing in the file can be pointed at here, so the place is the default, 1:1.
        if (!boards)
            throw Refused{Place{}, QStringLiteral("no board: describe each in a [[board]] table")};
        // Read after the broker table, so a fault there is reported before any fault in a board.
        file.boards = boardsFrom(*boards);
    } catch (const toml::parse_error& error) {
        QString description = textOf(error.description());
        // The description follows "not TOML: " in the same sentence, so its first letter is made
        // small. The test keeps an empty description from being indexed.
        if (!description.isEmpty())
            description[0] = description[0].toLower();
        return cli::UsageError{
            placed(path, placeOf(error.source()), QStringLiteral("not TOML: ") + description)};
    } catch (const Refused& refused) {
        return cli::UsageError{placed(path, refused.place, refused.message)};
    }
    return file;
}

std::variant<BoardsFile, cli::UsageError> readBoardsFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return cli::UsageError{QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    // A board file is a few kilobytes; a device or a huge file is a mistake.
    constexpr qint64 kMaxSize = 1 << 20;
    // Asks for one byte more than the limit: a file of exactly 1048576 bytes passes, and getting
    // 1048577 shows that it is larger. At most that much is read, however long the source is.
    const QByteArray text = file.read(kMaxSize + 1);
    if (text.size() > kMaxSize)
        return cli::UsageError{QStringLiteral("%1 is over 1 MB: is it the board file?").arg(path)};
    return boardsFromText(path, text);
}

// The pointer leads into file.boards, so it holds only as long as the file lives and its list of
// boards is not changed. The id must match exactly, including case.
const BoardSettings* findBoard(const BoardsFile& file, const QString& id)
{
    const auto found = std::find_if(file.boards.begin(), file.boards.end(),
                                    [&](const BoardSettings& board) { return board.id == id; });
    return found == file.boards.end() ? nullptr : &*found;
}

} // namespace config
