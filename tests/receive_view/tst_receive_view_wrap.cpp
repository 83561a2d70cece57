// SPDX-License-Identifier: MIT
#include "receive_view/text_wrap.h"

#include <QRandomGenerator>
#include <QTest>

namespace textwrap = receive_view::textwrap;
using textwrap::LineStarts;

namespace {

// Every character is one unit wide, so a width in the table reads as a number of characters. An
// emoji counts once here, though it takes two places in the string.
qreal unitAdvance(char32_t)
{
    return 1;
}

// Uneven advances, as in a proportional font, so that breaks do not fall on round columns.
qreal unevenAdvance(char32_t c)
{
    if (c == U' ')
        return 3;
    if (c >= U'0' && c <= U'9')
        return 6;
    if (c >= U'A' && c <= U'F')
        return 7.5;
    return 9.25;
}

QString randomPiece(QRandomGenerator& random)
{
    // Five spaces and a line break among 24 characters give many places to wrap, and X and Z bring
    // in the widest advance.
    static const QString alphabet = QStringLiteral("0123456789ABCDEF     \nXZ");
    switch (random.bounded(4)) {
    case 0: // a received block
        return QStringLiteral("  AA  AA  5  AA  AF");
    case 1: // a run too long for any line
        // 10 to 39 copies of one letter from A to F, which at 7.5 each is 75 to 292.5 wide.
        return QString(random.bounded(10, 40), QChar(u'A' + random.bounded(6)));
    default: {
        QString piece;
        // 0 to 12 characters. An empty piece is wanted too, as it turns the edit into a plain
        // removal.
        for (int i = random.bounded(13); i > 0; --i)
            piece += alphabet[random.bounded(alphabet.size())];
        return piece;
    }
    }
}

} // namespace

// Tests the wrapping functions on plain strings, with advances given by the functions above
// instead of a font, so results do not depend on the machine. A fixed table settles what wrap must
// return; the random test then uses wrap as the measure for update, which changes existing line
// starts after an edit.
class TstReceiveViewWrap : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void wrapsAtSpacesAndLongRuns_data();
    void wrapsAtSpacesAndLongRuns();
    void updateMatchesWrappingFromScratch_data();
    void updateMatchesWrappingFromScratch();
    void positionAtInvertsOffsetOf();
    void lineOfShowsLineStartOnItsOwnLine();
};

void TstReceiveViewWrap::wrapsAtSpacesAndLongRuns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("width");
    // Each number is the position in the string where a line starts, so the list has one entry per
    // line and begins with 0 even for empty text.
    QTest::addColumn<LineStarts>("expected");

    QTest::newRow("empty text has one line") << QString() << 4.0 << LineStarts{0};
    QTest::newRow("fits on one line") << u"AA  BB"_qs << 6.0 << LineStarts{0};
    QTest::newRow("breaks after spaces") << u"AA  BB"_qs << 4.0 << LineStarts{0, 4};
    // All six spaces stay on the first line although only two fit, so the next line begins with a
    // letter, at 8.
    QTest::newRow("spaces hang past the width") << u"AA      BB"_qs << 4.0 << LineStarts{0, 8};
    QTest::newRow("full line then a word") << u"AAAA  BB"_qs << 4.0 << LineStarts{0, 6};
    QTest::newRow("long run breaks by characters")
        << u"ABCDEFGHIJ"_qs << 4.0 << LineStarts{0, 4, 8};
    // The run starts on a line of its own at 4 and is cut after four characters, at 8.
    QTest::newRow("long run after a word starts a line")
        << u"AA  BBBBBB"_qs << 4.0 << LineStarts{0, 4, 8};
    // The line break belongs to the line it ends, so the next line starts behind it, at 3.
    QTest::newRow("newline ends a line") << u"AA\nBB"_qs << 10.0 << LineStarts{0, 3};
    QTest::newRow("closing newline leaves an empty line") << u"AA\n"_qs << 10.0 << LineStarts{0, 3};
    QTest::newRow("newline in hanging spaces") << u"AA  \n  BB"_qs << 4.0 << LineStarts{0, 5};
    // Each emoji takes two places in the string but one unit of width. Two fit on a line, so the
    // break is at 4, between pairs.
    QTest::newRow("surrogate pair is never split")
        << u"\U0001F600\U0001F600\U0001F600"_qs << 2.0 << LineStarts{0, 4};
    // Even a character that does not fit is placed, otherwise wrapping could not move on.
    QTest::newRow("width below one character keeps one per line")
        << u"ABC"_qs << 0.5 << LineStarts{0, 1, 2};
}

void TstReceiveViewWrap::wrapsAtSpacesAndLongRuns()
{
    QFETCH(QString, text);
    QFETCH(qreal, width);
    QFETCH(LineStarts, expected);

    QCOMPARE(textwrap::wrap(text, unitAdvance, width), expected);
}

void TstReceiveViewWrap::updateMatchesWrappingFromScratch_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<qreal>("width");

    QTest::newRow("narrow") << 1u << 40.0;
    QTest::newRow("medium") << 2u << 131.5;
    QTest::newRow("wide") << 3u << 600.0;
    QTest::newRow("narrower than a long run") << 4u << 20.0;
    QTest::newRow("another seed") << 5u << 97.0;
}

void TstReceiveViewWrap::updateMatchesWrappingFromScratch()
{
    QFETCH(quint32, seed);
    QFETCH(qreal, width);
    QRandomGenerator random(seed);

    QString text;
    // Wrapped from scratch only this once, while the text is empty. From here on the list is
    // changed by update alone, so a mistake would be carried into later steps.
    LineStarts starts = textwrap::wrap(text, unevenAdvance, width);
    for (int step = 0; step < 1500; ++step) {
        const bool append = random.bounded(3) == 0;
        const qsizetype pos = append ? text.size() : random.bounded(text.size() + 1);
        // Removes 0 to 12 characters, but no more than there are behind the position: five from
        // the end, at most 5.
        const qsizetype removed =
            append ? 0 : random.bounded(std::min<qsizetype>(text.size() - pos, 12) + 1);
        const QString inserted = randomPiece(random);
        text.replace(pos, removed, inserted);

        // Called after the replacement: it gets the new text, the length that was removed from the
        // old one and the length now in its place.
        textwrap::update(starts, text, pos, removed, inserted.size(), unevenAdvance, width);

        // Compared after every edit, so a difference is reported at the step that caused it, with
        // the edit needed to repeat it.
        const LineStarts fresh = textwrap::wrap(text, unevenAdvance, width);
        if (starts != fresh)
            QFAIL(qPrintable(QStringLiteral("step %1: replaced %2 at %3 by \"%4\" in \"%5\"")
                                 .arg(step)
                                 .arg(removed)
                                 .arg(pos)
                                 .arg(inserted, text)));
    }
}

void TstReceiveViewWrap::positionAtInvertsOffsetOf()
{
    const QString text = u"AA  F5  \U0001F600 0  AF"_qs;
    // Moves on by whole characters, so the position inside the emoji, 9, is left out: 8 is
    // followed by 10. At the end of the text there is no character to measure, and the step of 1
    // ends the loop.
    for (qsizetype pos = 0; pos <= text.size();
         pos += pos < text.size() ? textwrap::charLength(text, pos) : 1) {
        // Position 4 lies at 7.5 + 7.5 + 3 + 3 = 21, and looking up 21 must lead back to 4.
        const qreal x = textwrap::offsetOf(text, 0, pos, unevenAdvance);
        QCOMPARE(textwrap::positionAt(text, 0, text.size(), x, unevenAdvance), pos);
    }
}

void TstReceiveViewWrap::lineOfShowsLineStartOnItsOwnLine()
{
    const LineStarts starts{0, 4, 8};
    QCOMPARE(textwrap::lineOf(starts, 0), 0);
    QCOMPARE(textwrap::lineOf(starts, 3), 0);
    // A position that is both the end of one line and the start of the next counts as the start.
    // Behind the last start, as with 10, the last line is meant.
    QCOMPARE(textwrap::lineOf(starts, 4), 1);
    QCOMPARE(textwrap::lineOf(starts, 10), 2);
}

// No application object is made, as these functions need neither events nor a window.
QTEST_APPLESS_MAIN(TstReceiveViewWrap)
#include "tst_receive_view_wrap.moc"
