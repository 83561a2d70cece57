// SPDX-License-Identifier: MIT
#include "serial/port_memory.h"

#include "serial/port_names.h"

#include <QSettings>

namespace serial {

namespace {

const char kOrganisation[] = "relay-panel";
const char kApplication[] = "relay-panel";
const char kPortKey[] = "port/device";

QSettings panelSettings()
{
    return QSettings(QLatin1String(kOrganisation), QLatin1String(kApplication));
}

} // namespace

StartPort startPort(const QString& argument, const QString& variable, const QString& remembered)
{
    if (!argument.trimmed().isEmpty())
        return {argument, PortSource::Argument};
    if (!variable.trimmed().isEmpty())
        return {variable, PortSource::Environment};
    if (!remembered.trimmed().isEmpty())
        return {remembered, PortSource::Remembered};
    return {devicePathForPortNumber(1), PortSource::PortOne};
}

QString rememberedPort()
{
    return panelSettings().value(QLatin1String(kPortKey)).toString();
}

void rememberPort(const QString& device)
{
    QSettings settings = panelSettings();
    settings.setValue(QLatin1String(kPortKey), device);
    settings.sync();
}

} // namespace serial
