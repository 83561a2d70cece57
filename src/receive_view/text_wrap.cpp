// SPDX-License-Identifier: MIT
#include "receive_view/text_wrap.h"

#include <algorithm>

namespace receive_view::textwrap {
namespace {

// `length` must come from charLength for the same position, since a 2 makes this read the
// following unit too. An unpaired surrogate is passed on as its own value.
char32_t codePointAt(QStringView text, qsizetype pos, qsizetype length)
{
    if (length == 2)
        return QChar::surrogateToUcs4(text[pos], text[pos + 1]);
    return text[pos].unicode();
}

struct LineBreak
{
    qsizetype next = 0; // where the following line begins
    // Needed beside `next`, which alone is ambiguous: "ab" gives {2, false}, but "ab\n" gives {3,
    // true} and so one more, empty line.
    bool more = false;  // whether a following line exists
};

// Lays out one line from `start`. A line that ends at the end of the text has no successor,
// unless it was closed by '\n': then an empty line follows for the caret to stand on.
LineBreak breakLine(QStringView text, qsizetype start, const Advance& advance, qreal width)
{
    const qsizetype n = text.size();
    qreal x = 0;
    qsizetype lastOpportunity = -1;
    for (qsizetype i = start; i < n;) {
        const QChar c = text[i];
        if (c == u'\n')
            return {i + 1, true};
        const qsizetype len = charLength(text, i);
        const qreal w = advance(codePointAt(text, i, len));
        // Spaces add to the width but never start a new line; they may run past the edge.
        if (!isSpace(c)) {
            if (i > start && isSpace(text[i - 1]))
                lastOpportunity = i;
            // `i > start` puts at least one character on each line, so wrapping moves forward even
            // when the width is too small for any. With characters 1 wide and a width of 5, "ab
            // cdef" overflows at 'e' and breaks before 'c', at 3; "abcdefg" has no such place and
            // breaks at 5.
            if (i > start && x + w > width)
                return {lastOpportunity > start ? lastOpportunity : i, true};
        }
        x += w;
        i += len;
    }
    return {n, false};
}

} // namespace

qsizetype charLength(QStringView text, qsizetype pos)
{
    // The bounds test comes first, so a high surrogate at the very end counts as one unit and
    // nothing past the text is read.
    if (pos + 1 < text.size() && text[pos].isHighSurrogate() && text[pos + 1].isLowSurrogate())
        return 2;
    return 1;
}

qsizetype previousCharPosition(QStringView text, qsizetype pos)
{
    if (pos >= 2 && text[pos - 1].isLowSurrogate() && text[pos - 2].isHighSurrogate())
        return pos - 2;
    return std::max<qsizetype>(0, pos - 1);
}

LineStarts wrap(QStringView text, const Advance& advance, qreal width)
{
    // The first entry is 0 even for empty text, so there is at least one line for the caret.
    LineStarts starts{0};
    for (LineBreak b = breakLine(text, 0, advance, width); b.more;
         b = breakLine(text, b.next, advance, width))
        starts.append(b.next);
    return starts;
}

// `starts` still describes the old text while `text` is already the new one. Brings `starts` up to
// date in place and returns the first line that was wrapped again.
qsizetype update(LineStarts& starts, QStringView text, qsizetype pos, qsizetype removed,
                 qsizetype inserted, const Advance& advance, qreal width)
{
    // Wrapping resumes above the edit because a change can move an earlier break: a word made
    // shorter may now fit at the end of the line before.
    const qsizetype first = std::max<qsizetype>(0, lineOf(starts, pos) - 2);
    const qsizetype delta = inserted - removed;
    const qsizetype editEnd = pos + inserted;

    // Wrap from `first` until a new line begins where an old one began past the edit: from
    // there on the text is the old text shifted by `delta`, so are its lines.
    LineStarts fresh;
    qsizetype oldIndex = first + 1;
    qsizetype converged = -1;
    for (LineBreak b = breakLine(text, starts[first], advance, width); b.more;
         b = breakLine(text, b.next, advance, width)) {
        if (b.next >= editEnd) {
            // Translates a new line start into old positions. After inserting 3 characters at 10,
            // a line starting at 20 corresponds to old start 17. Starts before editEnd have no
            // such counterpart. oldIndex only moves forward, as both sequences ascend.
            const qsizetype oldStart = b.next - delta;
            while (oldIndex < starts.size() && starts[oldIndex] < oldStart)
                ++oldIndex;
            if (oldIndex < starts.size() && starts[oldIndex] == oldStart) {
                converged = oldIndex;
                break;
            }
        }
        fresh.append(b.next);
    }

    // No old line start was met again, as when text is appended at the end, so everything after
    // `first` is replaced.
    if (converged < 0) {
        starts.resize(first + 1);
        starts.append(fresh);
        return first;
    }
    // With `first` 4 and `converged` 8, the old entries 5 to 7 give way to the fresh ones. Entries
    // are moved only if the counts differ.
    const qsizetype replaced = converged - (first + 1);
    if (replaced != fresh.size()) {
        starts.remove(first + 1, replaced);
        starts.insert(first + 1, fresh.size(), 0);
    }
    std::copy(fresh.cbegin(), fresh.cend(), starts.begin() + first + 1);
    // The kept lines break as before but begin `delta` further on. Their text is not measured
    // again, though an early edit still visits every later entry.
    if (delta != 0) {
        for (auto it = starts.begin() + first + 1 + fresh.size(); it != starts.end(); ++it)
            *it += delta;
    }
    return first;
}

qsizetype lineOf(const LineStarts& starts, qsizetype pos)
{
    const auto it = std::upper_bound(starts.cbegin(), starts.cend(), pos);
    return std::max<qsizetype>(0, (it - starts.cbegin()) - 1);
}

// The end is exclusive and counts a closing '\n' as part of the line; lineText cuts that off.
qsizetype lineEnd(const LineStarts& starts, qsizetype line, qsizetype textLength)
{
    return line + 1 < starts.size() ? starts[line + 1] : textLength;
}

QStringView lineText(QStringView text, const LineStarts& starts, qsizetype line)
{
    const qsizetype begin = starts[line];
    qsizetype end = lineEnd(starts, line, text.size());
    if (end > begin && text[end - 1] == u'\n')
        --end;
    return text.sliced(begin, end - begin);
}

qreal offsetOf(QStringView text, qsizetype lineStart, qsizetype pos, const Advance& advance)
{
    qreal x = 0;
    for (qsizetype i = lineStart; i < pos;) {
        const qsizetype len = charLength(text, i);
        x += advance(codePointAt(text, i, len));
        i += len;
    }
    return x;
}

// A point counts for the nearer edge of a character. With characters 10 wide, x = 4 gives the
// first position and x = 5 the second. A negative x yields `from`, and one beyond the last
// character yields `to`.
qsizetype positionAt(QStringView text, qsizetype from, qsizetype to, qreal x,
                     const Advance& advance)
{
    qreal left = 0;
    for (qsizetype i = from; i < to;) {
        const qsizetype len = charLength(text, i);
        const qreal w = advance(codePointAt(text, i, len));
        if (x < left + w / 2)
            return i;
        left += w;
        i += len;
    }
    return to;
}

} // namespace receive_view::textwrap
