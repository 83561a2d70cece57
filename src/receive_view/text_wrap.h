// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QStringView>

#include <functional>

// Word-wrapping of one long text into display lines, kept apart from any widget so the
// rules can be checked as plain functions. Lines break after a run of spaces; a run wider
// than the line breaks between characters; '\n' always ends a line. Spaces at the end of a
// line hang past the width instead of starting the next line.
namespace receive_view::textwrap {

// The advance of one character; a surrogate pair is passed as one code point.
using Advance = std::function<qreal(char32_t)>;

// Where each display line begins. The first line begins at 0 and there is always one line,
// even for empty text.
using LineStarts = QList<qsizetype>;

inline bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t';
}
inline bool isSeparator(QChar c)
{
    return isSpace(c) || c == u'\n';
}

// The length of the character at `pos` in code units: 2 for a whole surrogate pair, else 1.
qsizetype charLength(QStringView text, qsizetype pos);
// The position just before `pos`, stepping over a whole surrogate pair.
qsizetype previousCharPosition(QStringView text, qsizetype pos);

LineStarts wrap(QStringView text, const Advance& advance, qreal width);

// Brings `starts` (made for the text before the edit) up to date after the characters
// [pos, pos + removed) were replaced by `inserted` characters; `text` is the text after the
// edit. Only the lines around the edit are wrapped again: a change can pull a word back onto
// the line before it, and at worst onto the one before that when a line holds only leading
// spaces. Returns the first line that may have changed.
qsizetype update(LineStarts& starts, QStringView text, qsizetype pos, qsizetype removed,
                 qsizetype inserted, const Advance& advance, qreal width);

// The line that shows the caret at `pos`: a position where a line begins shows on that line.
qsizetype lineOf(const LineStarts& starts, qsizetype pos);
// One past the last character of `line`, its '\n' included.
qsizetype lineEnd(const LineStarts& starts, qsizetype line, qsizetype textLength);
// The characters of `line` that are drawn: without a closing '\n'.
QStringView lineText(QStringView text, const LineStarts& starts, qsizetype line);

// The horizontal offset of `pos` from the start of the line beginning at `lineStart`.
qreal offsetOf(QStringView text, qsizetype lineStart, qsizetype pos, const Advance& advance);
// The position in [from, to] whose caret lies nearest to offset `x` from `from`.
qsizetype positionAt(QStringView text, qsizetype from, qsizetype to, qreal x,
                     const Advance& advance);

} // namespace receive_view::textwrap
