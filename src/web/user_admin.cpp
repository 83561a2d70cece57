// SPDX-License-Identifier: MIT
#include "web/user_admin.h"

#include "web/password_rule.h"
#include "web/users.h"

#include <QFile>
#include <QStringDecoder>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace web {
namespace {

// One line of standard input without its line end; nothing at its end.
std::optional<QByteArray> readLine()
{
    QByteArray line;
    int c = 0;
    // c is an int so that EOF stays distinct from the byte 0xFF.
    while ((c = std::getchar()) != EOF && c != '\n')
        line += static_cast<char>(c);
    // Only an end with nothing before it counts as no line. A last line without a line end is
    // still returned, and a bare line end gives an empty array.
    if (c == EOF && line.isEmpty())
        return std::nullopt;
    // Input with Windows line ends would otherwise carry the '\r' into the password.
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Asks on the terminal with echo off.
std::optional<QByteArray> askHidden(const QString& prompt, QTextStream& err)
{
    err << prompt << Qt::flush;
    termios saved{};
    // Fails when standard input is no terminal; the line is then read with no settings touched.
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        // Only the echo goes, so the terminal's line editing still works. TCSAFLUSH also discards
        // what was typed before the prompt and not yet read.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const auto line = readLine();
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed either, so the cursor is still on the prompt's line.
        err << Qt::endl;
    }
    return line;
}

std::optional<QByteArray> readPassword(const Options& options, QTextStream& err)
{
    // Piped input gives the password as its first line, with no prompt and no repetition.
    if (!::isatty(STDIN_FILENO))
        return readLine();
    const auto first = askHidden(QStringLiteral("Password for %1: ").arg(options.user), err);
    const auto second = askHidden(QStringLiteral("The same again: "), err);
    // The optionals are compared whole: input that ends at just one prompt counts as a difference,
    // while an end at both counts as equal and returns nothing.
    if (first != second) {
        err << kProgramName << ": the two passwords differ; nothing changed" << Qt::endl;
        return std::nullopt;
    }
    return first;
}

// The users file as it stands; an empty list when there is none yet.
std::optional<Users> currentUsers(const Options& options, QTextStream& err)
{
    if (!QFile::exists(options.usersFile))
        return Users{};
    auto users = readUsersFile(options.usersFile);
    if (const auto* reason = std::get_if<QString>(&users)) {
        err << kProgramName << ": " << *reason << Qt::endl;
        // Returning nothing rather than an empty list stops the caller before save, which would
        // replace the unreadable file and lose its users.
        return std::nullopt;
    }
    return std::get<Users>(users);
}

int save(const Options& options, const Users& users, QTextStream& err)
{
    if (const auto problem = writeUsersFile(options.usersFile, users)) {
        err << kProgramName << ": " << *problem << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace

int addUser(const Options& options, QTextStream& err)
{
    // Read before the password is asked for, so a broken users file shows up before anyone types.
    auto users = currentUsers(options, err);
    if (!users)
        return 1;
    const auto password = readPassword(options, err);
    if (!password)
        return 1;
    // Browsers send a password as UTF-8: bytes that are not could never be typed there.
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The text serves only the checks. The hash below is made from the bytes as read, as verify
    // hashes the bytes a client sends. hasError tells something only after this decoding.
    const QString text = utf8(*password);
    if (utf8.hasError()) {
        err << kProgramName << ": the password is not UTF-8 text; nothing changed" << Qt::endl;
        return 1;
    }
    if (const auto refusal = newPasswordRefusal(text)) {
        err << kProgramName << ": " << *refusal << "; nothing changed" << Qt::endl;
        return 1;
    }
    // Asked before set, after which the name is there in either case.
    const bool changing = users->contains(options.user);
    users->set(options.user, storedPassword(*password));
    if (const int status = save(options, *users, err))
        return status;
    err << kProgramName << ": " << (changing ? "changed the password of " : "added ")
        << options.user << " in " << options.usersFile << Qt::endl;
    return 0;
}

int removeUser(const Options& options, QTextStream& err)
{
    auto users = currentUsers(options, err);
    if (!users)
        return 1;
    // An unknown name ends here with status 1, and the file is not rewritten.
    if (!users->remove(options.user)) {
        err << kProgramName << ": " << options.user << " is not in " << options.usersFile
            << "; nothing changed" << Qt::endl;
        return 1;
    }
    if (const int status = save(options, *users, err))
        return status;
    err << kProgramName << ": removed " << options.user << " from " << options.usersFile
        << Qt::endl;
    return 0;
}

} // namespace web
