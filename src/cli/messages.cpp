// SPDX-License-Identifier: MIT
#include "cli/messages.h"

#include "cli/seconds.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace cli {

// Words the programs' messages and writes them out. The functions for single mistakes fill a
// template and leave out the program's name; messageLine puts the text through inVoice and adds
// the name, usageErrorText appends the hint at --help, and printLine does the writing for both
// print functions.
QString unexpectedArgument(const QString& word)
{
    return QStringLiteral("unexpected argument '%1'").arg(word);
}

QString needsValue(const QString& option, const QString& what, const QString& example)
{
    return QStringLiteral("%1 needs %2, for example %3").arg(option, what, example);
}

QString badValue(const QString& what, const QString& value, const QString& wanted)
{
    constexpr qsizetype kShown = 40;
    // A value of 40 characters is shown whole; one of 41 becomes its first 40 and "...".
    const QString shown =
        value.size() <= kShown ? value : value.left(kShown) + QStringLiteral("...");
    // One arg() call fills all three places at once, so a "%3" inside the user's value is not
    // mistaken for a place to fill.
    return QStringLiteral("bad %1 '%2': %3").arg(what, shown, wanted);
}

QString doesNotApply(const QString& option, const QString& where)
{
    return QStringLiteral("%1 does not apply to %2").arg(option, where);
}

QString notTogether(const QString& first, const QString& second)
{
    return QStringLiteral("%1 and %2 cannot be used together").arg(first, second);
}

QString parserError(const QString& qtText)
{
    return inVoice(qtText);
}

QString secondsWanted(std::chrono::milliseconds least, std::chrono::milliseconds most)
{
    return QStringLiteral("give seconds from %1 to %2").arg(secondsText(least), secondsText(most));
}

QString inVoice(const QString& message)
{
    QString said = message.trimmed();
    // "failed." and "failed.." both become "failed", while an ending of "..." is kept.
    while (said.endsWith(QLatin1Char('.')) && !said.endsWith(QLatin1String("...")))
        said.chop(1);
    // Only a plain capitalised word is lowered: names in capitals, options,
    // paths and addresses keep their spelling.
    static const QRegularExpression ordinaryWord(QStringLiteral("^\\p{Lu}\\p{Ll}+\\b"));
    // Needs a capital and then small letters up to the word's end: "Cannot open" becomes "cannot
    // open", but RELAY_PORT and a lone "A" stay. A match also proves that said[0] exists.
    if (ordinaryWord.match(said).hasMatch())
        said[0] = said[0].toLower();
    return said;
}

QString messageLine(const QString& message)
{
    return QStringLiteral("%1: %2").arg(QCoreApplication::applicationName(), inVoice(message));
}

QString usageErrorText(const QString& message)
{
    // messageLine has already dropped a final stop, so the one added here is not doubled.
    return QStringLiteral("%1. Try '%2 --help'.")
        .arg(messageLine(message), QCoreApplication::applicationName());
}

void printLine(std::FILE* stream, const QString& text)
{
    // Held in a variable because fputs reads from its buffer.
    const QByteArray bytes = text.toLocal8Bit();
    std::fputs(bytes.constData(), stream);
    if (!bytes.endsWith('\n'))
        std::fputc('\n', stream);
    // Output to a pipe or file is usually buffered, so without the flush a line could appear late.
    std::fflush(stream);
}

void printMessage(const QString& message)
{
    printLine(stderr, messageLine(message));
}

int reportUsageError(const QString& message)
{
    printLine(stderr, usageErrorText(message));
    return kUsageErrorStatus;
}

} // namespace cli
