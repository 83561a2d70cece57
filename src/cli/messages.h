// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <chrono>
#include <cstdio>

// The words every program uses on standard error, worded once. A line reads
// "program: message" (GNU style): the message starts in lower case unless it
// starts with a name (--port, RELAY_PORT, /dev/ttyUSB0), has no full stop at
// its end, and joins its clauses with ":" or ";" rather than a full stop.
// Values the user typed are quoted as 'this', as Qt's own parser quotes them.
// The program's name is the application name, set before any of these runs.
namespace cli {

// A usage error ends the program with this status, in every program.
inline constexpr int kUsageErrorStatus = 2;

// --- Usage errors, one wording for each mistake --------------------------

// unexpected argument 'now'
QString unexpectedArgument(const QString& word);
// --port needs a device, for example --port /dev/ttyUSB0
QString needsValue(const QString& option, const QString& what, const QString& example);
// bad --gap '61': give seconds from 0 to 60
// bad channel '17': channels are 1 to 16
// A value longer than 40 characters is shown by its start and "...": a
// value of thousands of characters would bury the reason.
QString badValue(const QString& what, const QString& value, const QString& wanted);
// --fix-check does not apply to on
QString doesNotApply(const QString& option, const QString& where);
// --simulate and --port cannot be used together
QString notTogether(const QString& first, const QString& second);
// what Qt's parser said ("Unknown option 'x'.") in the same voice
QString parserError(const QString& qtText);

// "give seconds from 0 to 60": the one way a range of seconds is asked for.
QString secondsWanted(std::chrono::milliseconds least, std::chrono::milliseconds most);

// --- Lines ---------------------------------------------------------------

// A message in the programs' voice: surrounding blanks and a final full
// stop dropped, an ordinary first word ("Cannot", "The") in lower case.
QString inVoice(const QString& message);
// "relayctl: cannot open /dev/ttyUSB0: no such device"
QString messageLine(const QString& message);
// "relayctl: bad channel '17': channels are 1 to 16. Try 'relayctl --help'."
QString usageErrorText(const QString& message);

// Writes text, a line end unless it has one, and flushes.
void printLine(std::FILE* stream, const QString& text);
// Prints messageLine(message) on standard error.
void printMessage(const QString& message);
// Prints usageErrorText(message) on standard error; returns kUsageErrorStatus.
int reportUsageError(const QString& message);

} // namespace cli
