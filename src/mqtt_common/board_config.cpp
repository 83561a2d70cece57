// SPDX-License-Identifier: MIT
#include "mqtt_common/board_config.h"

#include "frame/check.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace mqtt {
namespace {

std::optional<int> channelNumber(const QString& text)
{
    bool ok = false;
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
    if (name.size() > kMaxChannelName)
        return QStringLiteral("the name is longer than %1 characters").arg(kMaxChannelName);
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QStringLiteral("the name holds a control character");
    }
    return std::nullopt;
}

} // namespace

std::variant<std::pair<int, QString>, QString> channelNameEntry(const QString& text)
{
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
        return QStringLiteral("\"%1\" is not N=TEXT, for example 5=Pump").arg(text);
    const auto channel = channelNumber(text.left(equals).trimmed());
    if (!channel)
        return QStringLiteral("\"%1\": the channel is 1 to 16").arg(text);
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
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        const auto entry = channelNameEntry(line);
        if (const auto* reason = std::get_if<QString>(&entry))
            return QStringLiteral("line %1: %2").arg(i + 1).arg(*reason);
        const auto& [channel, name] = std::get<std::pair<int, QString>>(entry);
        names[channel] = name;
    }
    return names;
}

QString channelName(const ChannelNames& names, int channel)
{
    const auto named = names.find(channel);
    return named != names.end() ? named->second : QStringLiteral("Relay %1").arg(channel);
}

QByteArray configPayload(const BoardConfig& config)
{
    QJsonObject names;
    for (const auto& [channel, name] : config.names)
        names.insert(QString::number(channel), name);
    const QJsonObject object{
        {QStringLiteral("names"), names},
        {QStringLiteral("model"), config.model},
        {QStringLiteral("version"), config.version},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<BoardConfig> configFromPayload(QByteArrayView payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    BoardConfig config;
    config.model = object.value(QStringLiteral("model")).toString();
    config.version = object.value(QStringLiteral("version")).toString();
    const QJsonObject names = object.value(QStringLiteral("names")).toObject();
    for (auto it = names.begin(); it != names.end(); ++it) {
        const auto channel = channelNumber(it.key());
        const QString name = it.value().toString().trimmed();
        if (channel && !nameProblem(name))
            config.names[*channel] = name;
    }
    return config;
}

} // namespace mqtt
