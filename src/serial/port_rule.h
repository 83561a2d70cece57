// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace serial {

// The one rule by which the panel, relayctl and relay-mqtt choose their port
// (startPort), told in full and in the same words everywhere: every
// program's help, and so its manual page, and the panel's help window.
// In English, wrapped to a terminal's 80 columns, for help texts.
QString portRuleHelp();
// In the user's language, as one paragraph, for the window.
QString portRuleText();

} // namespace serial
