// SPDX-License-Identifier: MIT
#include "receive_view/receive_view.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace receive_view {

namespace {

// Shows and edits plain text as wrapped lines of equal height, with the scroll bar counting lines
// rather than pixels. text_ holds the characters and lines_ the position where each line starts.
// rewrapAll() rebuilds lines_ after a new text, font or width, while replace() updates it around
// one change. User edits go through edit(), which records them for undo; append() calls replace()
// directly, so program output is not undoable. Pixel positions depend on the scroll bar's value,
// so the scroll range is updated before areas to repaint are worked out.
constexpr int kMargin = 4;
// Narrower than this and every character would get a line of its own.
constexpr int kMinimumColumns = 8;
// The paint frame when the screen does not tell its refresh rate, and the bounds of any.
constexpr qreal kFallbackRefreshHz = 60;
constexpr int kShortestFrameMs = 4;
constexpr int kLongestFrameMs = 50;

} // namespace

ReceiveView::ReceiveView(QWidget* parent)
    : QAbstractScrollArea(parent), widths_(std::make_unique<ReceiveCharWidths>(font()))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // A scroll bar that came and went would change the width and wrap everything again.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);
    blinkTimer_.callOnTimeout(this, &ReceiveView::blink);
    paintFrame_.callOnTimeout(this, &ReceiveView::endPaintFrame);
    // Painting, hit testing and resizing index lines_ and count on at least one line, so the first
    // wrap happens here, once widths_ exists.
    rewrapAll();
}

ReceiveView::~ReceiveView() = default;

void ReceiveView::setText(const QString& text)
{
    // Taken before updateScrollRange() moves the maximum that this compares with.
    const bool follow = isShowingEnd();
    text_ = text;
    // Recorded positions refer to the text just replaced, so no step may survive.
    history_.clear();
    caret_ = anchor_ = text_.size();
    preferredX_ = -1;
    rewrapAll();
    updateScrollRange(follow);
    viewport()->update();
    Q_EMIT textChanged();
}

void ReceiveView::append(QStringView text)
{
    if (text.isEmpty())
        return;
    // Comes before replace(), so that the updates it requests are already held from the second
    // append of a frame on.
    holdPaintsUntilFrameEnds();
    const qsizetype end = text_.size();
    // replace() leaves a position equal to the insertion point where it is, so a caret or anchor
    // at the end has to be carried along afterwards. One that stands elsewhere stays put.
    const bool caretAtEnd = caret_ == end;
    const bool anchorAtEnd = anchor_ == end;
    replace(end, 0, text, isShowingEnd());
    if (caretAtEnd)
        caret_ = text_.size();
    if (anchorAtEnd)
        anchor_ = text_.size();
    Q_EMIT textChanged();
}

// The first append after a quiet spell starts the frame timer and paints without delay. Later ones
// within the frame switch painting off until endPaintFrame(), so a burst costs one repaint per
// frame.
void ReceiveView::holdPaintsUntilFrameEnds()
{
    if (paintsHeld_)
        return;
    if (!paintFrame_.isActive()) {
        const qreal hz =
            screen() && screen()->refreshRate() > 0 ? screen()->refreshRate() : kFallbackRefreshHz;
        // 60 Hz gives 17 ms; the bounds take effect above 250 Hz and below 20 Hz.
        paintFrame_.start(std::clamp(qRound(1000 / hz), kShortestFrameMs, kLongestFrameMs));
        return;
    }
    paintsHeld_ = true;
    viewport()->setUpdatesEnabled(false);
    verticalScrollBar()->setUpdatesEnabled(false);
}

// A tick with nothing held stops the timer, so the next append paints at once again.
void ReceiveView::endPaintFrame()
{
    if (!paintsHeld_) {
        paintFrame_.stop();
        return;
    }
    // Enabling painting again repaints the whole of each, whatever changed while held. The
    // frame timer runs on: appends that follow belong to the next frame.
    paintsHeld_ = false;
    viewport()->setUpdatesEnabled(true);
    verticalScrollBar()->setUpdatesEnabled(true);
}

// Brings the text, caret, anchor, lines and scroll range into step after one change. History,
// textChanged and scrolling to the caret are left to the callers.
void ReceiveView::replace(qsizetype pos, qsizetype removed, QStringView inserted, bool keepAtEnd)
{
    const qsizetype delta = inserted.size() - removed;
    // Positions up to pos stay, those inside the removed part collapse to pos, later ones move by
    // delta. Replacing 3 characters at 10 by 1 gives delta -2: 9 stays, 12 becomes 10 and 15
    // becomes 13.
    const auto shifted = [&](qsizetype p) {
        if (p <= pos)
            return p;
        if (p < pos + removed)
            return pos;
        return p + delta;
    };
    text_.replace(pos, removed, inserted.data(), inserted.size());
    caret_ = shifted(caret_);
    anchor_ = shifted(anchor_);
    // The lines that are kept were broken at wrappedAt_, so the changed ones must use that same
    // width. Everything from the returned line down is repainted, since later lines may have
    // moved.
    const qsizetype first = textwrap::update(lines_, text_, pos, removed, inserted.size(),
                                             advanceFunction(), wrappedAt_);
    updateScrollRange(keepAtEnd);
    updateLinesFrom(first);
}

void ReceiveView::edit(qsizetype pos, qsizetype removed, QStringView inserted,
                       ReceiveEditHistory::Merge merge)
{
    if (removed == 0 && inserted.isEmpty())
        return;
    // The removed text is copied before the change erases it; undo needs it back.
    history_.record({pos, text_.mid(pos, removed), inserted.toString()}, merge);
    changeAndPlaceCaret(pos, removed, inserted);
}

// Bypasses edit() so that an undo or redo is not itself recorded. The limits keep the step inside
// the text: position 12 in a text of 10 becomes 10, with nothing to remove.
void ReceiveView::applyHistoryStep(const ReceiveEdit& step)
{
    const qsizetype pos = std::min(step.position, text_.size());
    const qsizetype removed = std::min(step.removed.size(), text_.size() - pos);
    changeAndPlaceCaret(pos, removed, step.inserted);
}

void ReceiveView::changeAndPlaceCaret(qsizetype pos, qsizetype removed, QStringView inserted)
{
    // The old selection's lines are marked while lines_ and the positions still describe it; after
    // replace() they no longer do.
    updateLineRange(textwrap::lineOf(lines_, selectionStart()),
                    textwrap::lineOf(lines_, selectionEnd()));
    replace(pos, removed, inserted, false);
    // Set directly and not through moveCaret(), which would break the run and keep successive
    // keystrokes from merging into one undo step.
    caret_ = anchor_ = pos + inserted.size();
    preferredX_ = -1;
    ensureCaretVisible();
    restartBlink();
    Q_EMIT textChanged();
}

QString ReceiveView::selectedText() const
{
    return text_.mid(selectionStart(), selectionEnd() - selectionStart());
}

void ReceiveView::setCursorPosition(qsizetype pos)
{
    moveCaret(std::clamp<qsizetype>(pos, 0, text_.size()), false);
    preferredX_ = -1;
}

void ReceiveView::setSelection(qsizetype anchor, qsizetype caret)
{
    // The first move puts both ends at anchor, the second takes only the caret away, so the caret
    // may end up before the anchor.
    moveCaret(std::clamp<qsizetype>(anchor, 0, text_.size()), false);
    moveCaret(std::clamp<qsizetype>(caret, 0, text_.size()), true);
    preferredX_ = -1;
}

void ReceiveView::moveCaret(qsizetype pos, bool keepAnchor)
{
    const qsizetype before = selectionStart();
    const qsizetype beforeEnd = selectionEnd();
    caret_ = pos;
    if (!keepAnchor)
        anchor_ = pos;
    // Typing at the new place becomes an undo step of its own.
    history_.breakRun();
    // Covers the old and the new selection together, so that lines losing their highlight are
    // repainted too. Going from a selection of 5 to 9 to a caret at 20 repaints the lines of 5
    // through 20.
    updateLineRange(textwrap::lineOf(lines_, std::min(before, selectionStart())),
                    textwrap::lineOf(lines_, std::max(beforeEnd, selectionEnd())));
    ensureCaretVisible();
    restartBlink();
}

void ReceiveView::rewrapAll()
{
    // Remembers the width lines_ was made for: replace() continues with it and resizeEvent()
    // compares against it.
    wrappedAt_ = wrapWidth();
    lines_ = textwrap::wrap(text_, advanceFunction(), wrappedAt_);
}

qreal ReceiveView::wrapWidth() const
{
    // The lower bound also covers a viewport narrower than its two margins, where the difference
    // is negative.
    return std::max<qreal>(viewport()->width() - 2 * kMargin,
                           kMinimumColumns * widths_->advance(U'W'));
}

int ReceiveView::lineHeight() const
{
    // Rounded up to whole pixels so that lines start on pixel rows, and at least 1 because other
    // methods divide by it.
    return std::max(1, static_cast<int>(std::ceil(widths_->lineHeight())));
}

int ReceiveView::visibleLines() const
{
    // Counts whole lines only: a height of 100 with lines of 18 gives 92 / 18 = 5. A partly shown
    // sixth line is left to the repaint methods.
    return std::max(1, (viewport()->height() - 2 * kMargin) / lineHeight());
}

bool ReceiveView::isShowingEnd() const
{
    // Also true when all the text fits, as value and maximum are then both 0.
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void ReceiveView::updateScrollRange(bool keepAtEnd)
{
    QScrollBar* bar = verticalScrollBar();
    const int visible = visibleLines();
    // The largest value is the top line that leaves the last one at the bottom: 100 lines with 20
    // visible give 80.
    const int maximum = static_cast<int>(std::max<qsizetype>(0, lines_.size() - visible));
    bar->setPageStep(visible);
    {
        // The scroll area answers each range change with a queued check whether to show or
        // hide the bar: one more pass of the event loop for every line the program appends,
        // and nothing to do unless the bar comes and goes as needed.
        QSignalBlocker quiet(bar);
        if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
            quiet.unblock();
        bar->setRange(0, maximum);
    }
    // The blocker is gone by now, so the scroll area hears of the new value and scrolls its
    // contents.
    if (keepAtEnd)
        bar->setValue(maximum);
}

void ReceiveView::ensureCaretVisible()
{
    QScrollBar* bar = verticalScrollBar();
    const qsizetype line = textwrap::lineOf(lines_, caret_);
    const int visible = visibleLines();
    if (line < bar->value())
        bar->setValue(static_cast<int>(line));
    else if (line >= bar->value() + visible)
        bar->setValue(static_cast<int>(line - visible + 1));
}

int ReceiveView::lineTop(qsizetype line) const
{
    return kMargin + static_cast<int>(line - verticalScrollBar()->value()) * lineHeight();
}

void ReceiveView::updateLineRange(qsizetype first, qsizetype last)
{
    const qsizetype top = verticalScrollBar()->value();
    first = std::max(first, top);
    // Reaches one line past the whole visible ones, for the line cut off at the bottom.
    last = std::min(last, top + visibleLines());
    if (first > last)
        return;
    viewport()->update(0, lineTop(first), viewport()->width(),
                       static_cast<int>(last - first + 1) * lineHeight());
}

void ReceiveView::updateLinesFrom(qsizetype line)
{
    const qsizetype top = verticalScrollBar()->value();
    if (line > top + visibleLines())
        return;
    const int y = lineTop(std::max(line, top));
    viewport()->update(0, y, viewport()->width(), viewport()->height() - y);
}

qsizetype ReceiveView::lineEndPosition(qsizetype line) const
{
    // The caret cannot stand after a line's last character where the next line begins at
    // that very position, so a wrapped line ends before its last character (a space
    // unless a word had to be broken).
    if (line + 1 >= lines_.size())
        return text_.size();
    // If the next line starts at 10, this one ends at 9.
    return lines_[line + 1] - 1;
}

QRect ReceiveView::cursorRect(qsizetype pos) const
{
    const qsizetype line = textwrap::lineOf(lines_, pos);
    const qreal x = kMargin + textwrap::offsetOf(text_, lines_[line], pos, advanceFunction());
    const int width = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
    return QRect(static_cast<int>(std::floor(x)), lineTop(line), width, lineHeight());
}

qsizetype ReceiveView::positionAt(QPoint viewportPoint) const
{
    const int lh = lineHeight();
    const int dy = viewportPoint.y() - kMargin;
    // Integer division rounds towards zero, so points above the first line need their own branch.
    // With lines of 18, a dy of -1 to -18 gives row -1 and -19 gives row -2, which reaches lines
    // scrolled off the top.
    const qsizetype row = dy < 0 ? -1 - (-dy - 1) / lh : dy / lh;
    const qsizetype line =
        std::clamp<qsizetype>(verticalScrollBar()->value() + row, 0, lines_.size() - 1);
    return textwrap::positionAt(text_, lines_[line], lineEndPosition(line),
                                viewportPoint.x() - kMargin, advanceFunction());
}

textwrap::Advance ReceiveView::advanceFunction() const
{
    // Captures a plain pointer, so the function must not outlive widths_, which changeEvent()
    // replaces. Callers fetch a new one for each use.
    return [widths = widths_.get()](char32_t c) { return widths->advance(c); };
}

void ReceiveView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setFont(widths_->font());
    const QPalette& pal = palette();
    const int lh = lineHeight();
    const QRect area = event->rect();
    const qsizetype top = verticalScrollBar()->value();
    // Only lines touching the exposed area are drawn; a point in the top margin counts as the
    // first visible line.
    const qsizetype first = top + std::max(0, (area.top() - kMargin) / lh);
    const qsizetype last =
        std::min<qsizetype>(lines_.size() - 1, top + std::max(0, (area.bottom() - kMargin) / lh));
    const auto advance = advanceFunction();
    const qsizetype selStart = selectionStart();
    const qsizetype selEnd = selectionEnd();

    for (qsizetype line = first; line <= last; ++line) {
        const int y = lineTop(line);
        QString drawn = textwrap::lineText(text_, lines_, line).toString();
        // Matches measure(), which gives a tab the width of a space; swapping one character for
        // one keeps the offsets valid.
        drawn.replace(u'\t', u' ');
        const QPointF baseline(kMargin, y + widths_->ascent());
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(baseline, drawn);

        const qsizetype begin = lines_[line];
        const qsizetype end = textwrap::lineEnd(lines_, line, text_.size());
        const qsizetype from = std::max(selStart, begin);
        const qsizetype to = std::min(selEnd, end);
        if (from >= to)
            continue;
        const qreal x1 = kMargin + textwrap::offsetOf(text_, begin, from, advance);
        qreal x2 = kMargin + textwrap::offsetOf(text_, begin, to, advance);
        if (text_[to - 1] == u'\n')
            x2 += widths_->advance(U' '); // show that the line break is selected too
        const QRectF selected(x1, y, x2 - x1, lh);
        painter.fillRect(selected, pal.color(QPalette::Highlight));
        // The whole line is drawn again under a clip, not just the selected part, so that each
        // glyph keeps the place it had in the first pass.
        painter.save();
        painter.setClipRect(selected);
        painter.setPen(pal.color(QPalette::HighlightedText));
        painter.drawText(baseline, drawn);
        painter.restore();
    }

    // Text still being composed is not part of text_. It is painted over the line at the caret, on
    // an opaque box that hides what lies beneath, and takes the caret's place.
    if (!preedit_.isEmpty()) {
        const QRect at = cursorRect();
        QFont underlined = widths_->font();
        underlined.setUnderline(true);
        const QRect box(at.left(), at.top(), QFontMetrics(underlined).horizontalAdvance(preedit_),
                        lh);
        painter.fillRect(box, pal.color(QPalette::Base));
        painter.setFont(underlined);
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(QPointF(box.left(), box.top() + widths_->ascent()), preedit_);
    } else if (caretShown_) {
        painter.fillRect(cursorRect(), pal.color(QPalette::Text));
    }
}

void ReceiveView::resizeEvent(QResizeEvent* event)
{
    const bool follow = isShowingEnd();
    // Rewrapping renumbers the lines, so the top line is remembered by its text position and
    // looked up again afterwards.
    const qsizetype topPosition =
        lines_[std::min<qsizetype>(verticalScrollBar()->value(), lines_.size() - 1)];
    QAbstractScrollArea::resizeEvent(event);
    if (wrapWidth() != wrappedAt_) {
        rewrapAll();
        updateScrollRange(follow);
        if (!follow)
            verticalScrollBar()->setValue(static_cast<int>(textwrap::lineOf(lines_, topPosition)));
        viewport()->update();
    } else {
        // The line breaks still hold, but a new height changes how many lines fit.
        updateScrollRange(follow);
    }
}

void ReceiveView::scrollContentsBy(int, int dy)
{
    // The bar counts lines, so dy is turned into pixels. The existing picture is shifted and only
    // the uncovered strip needs painting.
    viewport()->scroll(0, dy * lineHeight());
}

void ReceiveView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        const bool follow = isShowingEnd();
        // The new widths must be in place before rewrapAll() measures with them.
        widths_ = std::make_unique<ReceiveCharWidths>(font());
        rewrapAll();
        updateScrollRange(follow);
        viewport()->update();
    } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        viewport()->update();
    }
}

// Showing the caret and starting the interval afresh keeps it visible while the user types or
// moves it.
void ReceiveView::restartBlink()
{
    if (!hasFocus()) {
        blinkTimer_.stop();
        setCaretShown(false);
        return;
    }
    setCaretShown(true);
    // The flash time spans one shown and one hidden phase, so 1000 ms toggles every 500 ms. Zero
    // or less leaves the caret steadily shown.
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    if (flashTime > 0)
        blinkTimer_.start(flashTime / 2);
    else
        blinkTimer_.stop();
}

void ReceiveView::blink()
{
    setCaretShown(!caretShown_);
}

void ReceiveView::setCaretShown(bool shown)
{
    // An unchanged state asks for no repaint.
    if (shown == caretShown_)
        return;
    caretShown_ = shown;
    viewport()->update(cursorRect().adjusted(-1, 0, 1, 0));
}

bool ReceiveView::isCaretBlinking() const
{
    return blinkTimer_.isActive();
}

void ReceiveView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
}

void ReceiveView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // The focus has already gone, so this stops the timer and hides the caret.
    restartBlink();
}

} // namespace receive_view
