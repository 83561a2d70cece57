// SPDX-License-Identifier: MIT
#pragma once

#include <QCommandLineOption>
#include <QString>
#include <cstdio>

class QCommandLineParser;

// What every program of the relay panel says on its command line, in one
// place so that they read alike: the options they share, worded once; help
// and version texts that name the program, not the path it was started by;
// and usage errors as one line on standard error with exit status 2.
// The program's name is the application name, set before any of these runs.
namespace cli {

inline constexpr int kUsageErrorStatus = 2;

// The board's serial line, as every program's help names it.
inline constexpr char kBoardLineText[] = "2400 baud, odd parity, 8 data bits, 1 stop bit";

QCommandLineOption helpOption();
QCommandLineOption versionOption();
// -p, --port DEVICE, for the programs that open a serial port.
QCommandLineOption portOption();
QCommandLineOption listPortsOption();

// Adds -h/--help and -v/--version, and reads every word after a single dash
// as one option: "-platform=offscreen" is refused as an unknown option
// rather than read as -p with the value "latform=offscreen".
void prepareParser(QCommandLineParser& parser);

// The parser's help text, "Usage:" followed by the program's name.
QString helpText(const QCommandLineParser& parser);
// "relay-panel 1.0.0"
QString versionText();
// "relay-panel: Unknown option 'x'. Try 'relay-panel --help'."
QString usageErrorText(const QString& message);

// Writes text, a line end unless it has one, and flushes.
void printLine(std::FILE* stream, const QString& text);
// Prints usageErrorText(message) on standard error; returns kUsageErrorStatus.
int reportUsageError(const QString& message);

} // namespace cli
