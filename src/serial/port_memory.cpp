// SPDX-License-Identifier: MIT
#include "serial/port_memory.h"

#include "serial/port_names.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace serial {

namespace {

// Decides which serial device a program starts with and keeps the user's choice between runs. The
// choice is one stored value: rememberPort writes it, and readRememberedPort passes it through
// checkRememberedPort, which turns an unusable value into a problem text. startPort weighs that
// result against the argument and the environment, and passes the problem on as a notice only when
// it falls back to port one. Each access builds its own QSettings from these names, so changing
// one of them loses sight of choices already stored.
const char kOrganisation[] = "relay-panel";
const char kApplication[] = "relay-panel";
const char kPortKey[] = "port/device";

QSettings panelSettings()
{
    // QSettings can't be copied; returning it straight from its constructor builds it in the
    // caller's variable.
    return QSettings(QLatin1String(kOrganisation), QLatin1String(kApplication));
}

// Longer than any path the system takes: no device is named so.
constexpr qsizetype kLongestDevicePath = 4095;

// One device path: no line breaks or other control characters, and on
// Unix a path from the root.
bool isOneDevicePath(const QString& text)
{
    // A blank at either end is refused rather than trimmed away, so a value is used exactly as
    // stored or not at all.
    if (text.trimmed() != text || text.isEmpty())
        return false;
    for (const QChar c : text) {
        // Format characters are invisible, such as a zero-width space; a path with one would look
        // right in a message and still name another device.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    }
#ifdef Q_OS_WIN
    return true;
#else
    // A bare "ttyUSB0" is refused here, since it would depend on the working directory.
    return text.startsWith(QLatin1Char('/'));
#endif
}

QString notOneDevicePath(const QString& file)
{
    return QCoreApplication::translate("serial::PortRule",
                                       "the remembered port in %1 is not one device path")
        .arg(file);
}

} // namespace

// At most one of device and problem is filled in. Both empty means that nothing was remembered,
// which startPort passes over without a notice.
RememberedPort checkRememberedPort(const QVariant& value, QSettings::Status status,
                                   const QString& file)
{
    RememberedPort port;
    // The status comes first because a file that failed to load also yields no value, which the
    // next test would take for nothing remembered.
    if (status != QSettings::NoError) {
        port.problem =
            QCoreApplication::translate("serial::PortRule", "the settings file %1 cannot be read")
                .arg(file);
        return port;
    }
    if (!value.isValid())
        return port;
    // An unquoted comma in an INI file makes QSettings return a list. Converting a list of several
    // items to a string gives an empty one, which would pass as nothing remembered.
    if (value.typeId() != QMetaType::QString) {
        port.problem = notOneDevicePath(file);
        return port;
    }
    const QString text = value.toString();
    // The message gives the length and leaves the text out, so an overlong value can't flood the
    // line it is shown on.
    if (text.size() > kLongestDevicePath) {
        port.problem =
            QCoreApplication::translate(
                "serial::PortRule", "the remembered port in %1 is %2 characters long, too long for "
                                    "a device path")
                .arg(file)
                .arg(text.size());
        return port;
    }
    // An empty string counts as nothing remembered. This has to precede isOneDevicePath, which
    // refuses empty text and would turn it into a problem.
    if (text.isEmpty())
        return port;
    if (!isOneDevicePath(text)) {
        port.problem = notOneDevicePath(file);
        return port;
    }
    port.device = text;
    return port;
}

RememberedPort readRememberedPort()
{
    const QSettings settings = panelSettings();
    const QVariant value = settings.value(QLatin1String(kPortKey));
    // A stored value the settings cannot read back (a @Variant of junk)
    // reads as no value at all; yet something was remembered and is lost.
    if (!value.isValid() && settings.status() == QSettings::NoError &&
        settings.contains(QLatin1String(kPortKey)))
        return {{}, notOneDevicePath(settings.fileName())};
    return checkRememberedPort(value, settings.status(), settings.fileName());
}

StartPort startPort(const QString& argument, const std::optional<QString>& variable,
                    const RememberedPort& remembered)
{
    // A blank argument counts as not given, so the choice moves on to the variable. The trimmed
    // copy serves the test alone; the device keeps the argument as typed.
    if (!argument.trimmed().isEmpty())
        return {argument, PortSource::Argument, {}, {}};
    if (variable) {
        if (variable->trimmed().isEmpty())
            return {{},
                    PortSource::Environment,
                    {},
                    QStringLiteral("RELAY_PORT is set but empty or blank: name a device, for "
                                   "example RELAY_PORT=/dev/ttyUSB0, or unset it")};
        return {*variable, PortSource::Environment, {}, {}};
    }
    if (!remembered.device.isEmpty())
        return {remembered.device, PortSource::Remembered, {}, {}};
    StartPort portOne{devicePathForPortNumber(1), PortSource::PortOne, {}, {}};
    // Reached only when neither argument nor variable decided, so a bad remembered value isn't
    // mentioned to a user who named a port.
    if (!remembered.problem.isEmpty())
        portOne.notice =
            QCoreApplication::translate(
                "serial::PortRule", "The remembered port cannot be used (%1): using %2 instead.")
                .arg(remembered.problem, portOne.device);
    return portOne;
}

StartPort startPort(const QString& argument)
{
    return startPort(argument, portVariable(), readRememberedPort());
}

std::optional<QString> portVariable()
{
    if (!qEnvironmentVariableIsSet("RELAY_PORT"))
        return std::nullopt;
    return qEnvironmentVariable("RELAY_PORT");
}

QString portVariableText()
{
    const auto variable = portVariable();
    if (!variable)
        return QString();
    // Callers read a null string as unset, so a variable that is set must not come back null.
    return variable->isNull() ? QStringLiteral("") : *variable;
}

QStringList describePortsMarking(const QString& chosen)
{
    const QString mark = QStringLiteral("  <- this program's port");
    // Resolving the choice lets a link of any name match the device it leads to. The path is empty
    // for a device that is gone, hence the test for empty before it is compared.
    const QString chosenPath = QFileInfo(chosen).canonicalFilePath();
    QStringList lines;
    bool marked = false;
    const auto entries = availablePortEntries();
    for (const PortEntry& entry : entries) {
        const bool taken =
            !chosen.isEmpty() && (entry.device == chosen || entry.stableName == chosen ||
                                  (!chosenPath.isEmpty() && entry.device == chosenPath));
        marked = marked || taken;
        lines << portLine(entry) + (taken ? mark : QString());
    }
    // A port the system does not list (a pseudo-terminal, a link) is still the one taken.
    if (!marked && !chosen.isEmpty())
        lines.prepend(chosen + mark);
    return lines;
}

// Gives the stored text unchecked, unlike readRememberedPort, so it may be something that can't be
// opened.
QString rememberedPort()
{
    return panelSettings().value(QLatin1String(kPortKey)).toString();
}

void rememberPort(const QString& device)
{
    QSettings settings = panelSettings();
    settings.setValue(QLatin1String(kPortKey), device);
    // Writes the choice out now, so that a program reading the settings next finds it.
    settings.sync();
}

} // namespace serial
