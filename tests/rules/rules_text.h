// SPDX-License-Identifier: MIT
#pragma once

#include "rules/board_queue.h"

#include <QString>

// Rules, boards, commands and plans written as short text, so that a table
// row of the rules' tests reads as the case it pins.
namespace rules_text {

// "5,6;7,8 dead 500 pulse 3=2000": interlock groups, dead time and pulses
// in milliseconds, each part optional.
rules::Rules rulesFrom(const QString& text);
// 16 characters, one a channel: 0 off, 1 on, ? not known.
rules::Board boardFrom(const QString& states);
// "ON 5", "OFF 5", "TOGGLE 5", "PULSE 5 1500", "ALL ON", "ALL OFF",
// "RAW AA AA 05 AA AF".
rules::Command commandFrom(const QString& text);
// "6 OFF, 5 ON" ("5 ON for 1500" for a pulse of its own, "raw AA AA .." for
// a frame that is no switch), then " | notice" when there is one; or
// "refused: reason".
QString planText(const rules::Plan& plan);
QString frameText(const rules::PlannedFrame& frame);

} // namespace rules_text
