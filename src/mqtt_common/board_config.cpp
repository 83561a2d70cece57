// SPDX-License-Identifier: MIT
#include "mqtt_common/board_config.h"

#include "frame/channel_texts.h"
#include "frame/check.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cmath>

namespace mqtt {
namespace {

std::optional<int> channelNumber(const QString& text)
{
    bool ok = false;
    // toInt reports failure for a number too large for an int. Leading zeros pass, so "05" and "5"
    // are both channel 5.
    const int channel = text.toInt(&ok);
    // Digits only: toInt would take " 5" and "+5".
    if (!ok || text.isEmpty() ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    if (channel < 1 || channel > frame::kChannelCount)
        return std::nullopt;
    return channel;
}

// The reason a name cannot be shown on a switch, or nothing when it can.
std::optional<QString> nameProblem(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("the name is empty");
    // The size counts UTF-16 units, so a character outside the basic plane, such as an emoji,
    // counts as two.
    if (name.size() > kMaxChannelName)
        return QStringLiteral("the name is longer than %1 characters").arg(kMaxChannelName);
    for (const QChar c : name) {
        // Format characters, such as zero-width joiners and direction marks, are refused too: they
        // are invisible but can change how the rest of a label shows.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QStringLiteral("the name holds a control character");
    }
    return std::nullopt;
}

double seconds(std::chrono::milliseconds duration)
{
    return static_cast<double>(duration.count()) / 1000.0;
}

// Seconds from a JSON number, to the millisecond; nothing for anything that
// is not a number from 0 to a day.
std::optional<std::chrono::milliseconds> duration(const QJsonValue& value)
{
    // The default of -1 makes a value that is not a number fail the range test as well. The
    // negated comparison would also refuse a NaN.
    const double seconds = value.toDouble(-1);
    if (!value.isDouble() || !(seconds >= 0) || seconds > 86400)
        return std::nullopt;
    // Rounding can reach zero: 0.0004 seconds becomes 0 ms. A caller that needs a positive time
    // must test the result, not the input.
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

} // namespace

QString boardModel()
{
    return frame::boardKind() + QStringLiteral(" serial relay board");
}

std::variant<std::pair<int, QString>, QString> channelNameEntry(const QString& text)
{
    // Only the first equals sign splits the text, so "5=A=B" gives channel 5 the name "A=B".
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
        return QStringLiteral("\"%1\" is not N=TEXT, for example 5=Pump").arg(text);
    const auto channel = channelNumber(text.left(equals).trimmed());
    if (!channel)
        return QStringLiteral("\"%1\": the channel is %2").arg(text, frame::channelRange());
    // The name is trimmed before it is checked, so "5=  " is refused as empty and spaces around a
    // name do not count towards its length.
    const QString name = text.mid(equals + 1).trimmed();
    if (const auto problem = nameProblem(name))
        return QStringLiteral("\"%1\": %2").arg(text, *problem);
    return std::pair{*channel, name};
}

std::variant<ChannelNames, QString> channelNamesFromText(const QString& text)
{
    ChannelNames names;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Files with CRLF line ends are split at the LF, which leaves the CR on the line.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        const auto entry = channelNameEntry(line);
        // The first bad line ends the reading, and the names gathered before it are not returned.
        // Lines are counted from 1, with skipped ones included, so the number matches an editor's.
        // The reason is put in last, so a % sign in it is not taken for a place marker.
        if (const auto* reason = std::get_if<QString>(&entry))
            return QStringLiteral("line %1: %2").arg(i + 1).arg(*reason);
        const auto& [channel, name] = std::get<std::pair<int, QString>>(entry);
        // When a channel is named twice, the later line wins.
        names[channel] = name;
    }
    return names;
}

QString channelName(const ChannelNames& names, int channel)
{
    const auto named = names.find(channel);
    return named != names.end() ? named->second : QStringLiteral("Relay %1").arg(channel);
}

QJsonArray interlockJson(const std::vector<std::vector<int>>& groups)
{
    QJsonArray json;
    for (const auto& group : groups) {
        QJsonArray members;
        for (const int channel : group)
            members.append(channel);
        json.append(members);
    }
    return json;
}

QByteArray configPayload(const BoardConfig& config)
{
    QJsonObject names;
    for (const auto& [channel, name] : config.names)
        names.insert(QString::number(channel), name);
    QJsonObject object{
        {QStringLiteral("names"), names},
        {QStringLiteral("model"), config.model},
        {QStringLiteral("version"), config.version},
    };
    // Rules are written only when there are some, so a board without them has no such keys.
    // Channels become text because JSON object keys must be strings, and channelNumber turns them
    // back when the payload is read.
    if (!config.pulses.empty()) {
        QJsonObject pulses;
        for (const auto& [channel, length] : config.pulses)
            pulses.insert(QString::number(channel), seconds(length));
        object.insert(QStringLiteral("pulse"), pulses);
    }
    if (!config.interlocks.empty()) {
        object.insert(QStringLiteral("interlock"), interlockJson(config.interlocks));
        // The dead time goes out only together with interlocks. A config with a dead time but no
        // groups therefore reads back with a dead time of zero.
        object.insert(QStringLiteral("dead-time"), seconds(config.deadTime));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<BoardConfig> configFromPayload(QByteArrayView payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray(), &error);
    // Only a payload that is not a JSON object is refused as a whole. Below this, each bad entry
    // is left out by itself and the rest is kept.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    BoardConfig config;
    // A key that is absent or not a string gives an empty text, not a failure.
    config.model = object.value(QStringLiteral("model")).toString();
    config.version = object.value(QStringLiteral("version")).toString();
    const QJsonObject names = object.value(QStringLiteral("names")).toObject();
    for (auto it = names.begin(); it != names.end(); ++it) {
        const auto channel = channelNumber(it.key());
        // A value that is not a string becomes an empty name here, which nameProblem then refuses.
        const QString name = it.value().toString().trimmed();
        if (channel && !nameProblem(name))
            config.names[*channel] = name;
    }
    const QJsonObject pulses = object.value(QStringLiteral("pulse")).toObject();
    for (auto it = pulses.begin(); it != pulses.end(); ++it) {
        const auto channel = channelNumber(it.key());
        const auto length = duration(it.value());
        // duration allows zero, but a pulse of no length is dropped, including one that rounded
        // down to 0 ms.
        if (channel && length && length->count() > 0)
            config.pulses[*channel] = *length;
    }
    for (const QJsonValue& groupValue : object.value(QStringLiteral("interlock")).toArray()) {
        std::vector<int> group;
        for (const QJsonValue& member : groupValue.toArray()) {
            // A number that is not whole, such as 5.5, yields the default 0 and so falls outside
            // the range.
            const int channel = member.toInt(0);
            if (channel >= 1 && channel <= frame::kChannelCount && member.isDouble())
                group.push_back(channel);
        }
        // The size is tested after bad members are gone: [5, 99] shrinks to [5] and is dropped,
        // since one channel has nothing to be interlocked with.
        if (group.size() >= 2)
            config.interlocks.push_back(group);
    }
    // A missing or impossible value leaves the dead time at its default of zero.
    if (const auto deadTime = duration(object.value(QStringLiteral("dead-time"))))
        config.deadTime = *deadTime;
    return config;
}

} // namespace mqtt
