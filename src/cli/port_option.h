// SPDX-License-Identifier: MIT
#pragma once

#include "cli/command_line.h"
#include "cli/parsed.h"
#include "cli/program_options.h"

#include <QString>
#include <variant>

namespace cli {

// What --port says, read one way by every program from its parser or
// command line: the device named, or an empty string when the option is not
// given. An empty or blank device is a usage error, never a fall-through to
// RELAY_PORT or another port.
template <typename Line> std::variant<QString, UsageError> readPortOption(const Line& line)
{
    const QCommandLineOption option = portOption();
    if (!line.isSet(option))
        return QString();
    const QString device = line.value(option);
    if (device.trimmed().isEmpty())
        return UsageError{portNeedsDevice()};
    return device;
}

} // namespace cli
