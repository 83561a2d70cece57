// SPDX-License-Identifier: MIT
#pragma once

#include "cli/messages.h"

#include <QCommandLineOption>
#include <QString>
#include <QStringList>
#include <utility>

class QCommandLineParser;

// What every program of the relay panel says on its command line, in one
// place so that they read alike: the options they share, worded once; help
// and version texts that name the program, not the path it was started by;
// and usage errors as one line on standard error with exit status 2.
// The program's name is the application name, set before any of these runs.
namespace cli {

// The board's serial line, as every program's help names it.
inline constexpr char kBoardLineText[] = "2400 baud, odd parity, 8 data bits, 1 stop bit";

// Names the program (the application name every text here uses) and its version.
void nameProgram(const char* name);
// The command line as the system gave it, before any application object reads it.
QStringList argumentList(int argc, char* argv[]);

QCommandLineOption helpOption();
QCommandLineOption versionOption();
// -p, --port DEVICE, for the programs that open a serial port.
QCommandLineOption portOption();
QCommandLineOption listPortsOption();

// Adds -h/--help and -V/--version, and reads every word after a single dash
// as one option: "-platform=offscreen" is refused as an unknown option
// rather than read as -p with the value "latform=offscreen".
void prepareParser(QCommandLineParser& parser);

// Rows of a help text's list (commands, topics): each indented by two
// spaces, the second column two spaces after the longest first one.
QString columns(const QList<std::pair<QString, QString>>& rows);

// The parser's help text, "Usage:" followed by the program's name.
QString helpText(const QCommandLineParser& parser);
// "relay-panel 1.0.0"
QString versionText();
} // namespace cli
