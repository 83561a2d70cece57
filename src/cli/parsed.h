// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>
#include <variant>

// What reading a command line gives, in the same shape for every program:
// the program's own options, a text to print and end with (help, version),
// or a usage error. Reading is a plain function and prints nothing, so each
// program's command line is tested as a table; main answers the last two
// alike in every program with answer().
namespace cli {

// A line that cannot be carried out. The message is in the programs' voice
// (see messages.h) and does not name the program: the line printed does.
struct UsageError
{
    QString message;
};

// Help or version was asked for: the text goes to standard output and the
// program ends with status 0, whatever else the line held.
struct Information
{
    QString text;
};

// Where a command line ends before the program does its own work.
using Ending = std::variant<Information, UsageError>;

template <typename Options> using Parsed = std::variant<Options, Information, UsageError>;

template <typename Options> Parsed<Options> ended(const Ending& ending)
{
    return std::visit([](const auto& end) -> Parsed<Options> { return end; }, ending);
}

// Prints the information on standard output or the usage error on standard
// error; the status to end with.
int answer(const Ending& ending);

// The status the program ends with when the line ended there; nothing when
// it has options to carry out.
template <typename Options> std::optional<int> answer(const Parsed<Options>& parsed)
{
    if (const auto* information = std::get_if<Information>(&parsed))
        return answer(Ending(*information));
    if (const auto* error = std::get_if<UsageError>(&parsed))
        return answer(Ending(*error));
    return std::nullopt;
}

} // namespace cli
