// SPDX-License-Identifier: MIT
#pragma once

#include "receive_view/receive_char_widths.h"
#include "receive_view/receive_edit_history.h"
#include "receive_view/text_wrap.h"

#include <QAbstractScrollArea>
#include <QKeySequence>
#include <QString>
#include <QStringView>
#include <QTimer>

#include <array>
#include <memory>

class QMenu;

namespace receive_view {

// The receive area: a multi-line, word-wrapped text field that stays fast however long its
// text grows. The program appends a few characters at a time to one line that reaches
// megabytes; only the last display lines are wrapped again and only the visible lines are
// drawn, so an append costs the same at any length.
class ReceiveView : public QAbstractScrollArea
{
    Q_OBJECT

  public:
    explicit ReceiveView(QWidget* parent = nullptr);
    ~ReceiveView() override;

    QString text() const { return text_; }
    bool isEmpty() const { return text_.isEmpty(); }
    qsizetype length() const { return text_.size(); }
    // Replaces the text, forgets the user's undo history and puts the caret at the end.
    void setText(const QString& text);
    void clear() { setText(QString()); }
    // Appends program text at the end (not an edit of the user's). A view that shows the end
    // keeps showing it. The text, caret and scroll bar change at once; the painting is paced
    // to the screen's frames (see paintFrame_).
    void append(QStringView text);

    qsizetype cursorPosition() const { return caret_; }
    void setCursorPosition(qsizetype pos);
    // Selects [anchor, caret) in either direction and puts the caret at `caret`.
    void setSelection(qsizetype anchor, qsizetype caret);
    bool hasSelection() const { return anchor_ != caret_; }
    qsizetype selectionStart() const { return std::min(anchor_, caret_); }
    qsizetype selectionEnd() const { return std::max(anchor_, caret_); }
    QString selectedText() const;

    bool isUndoAvailable() const { return history_.canUndo(); }
    bool isRedoAvailable() const { return history_.canRedo(); }

    // Where the caret stands when at `pos`, in viewport coordinates.
    QRect cursorRect(qsizetype pos) const;
    QRect cursorRect() const { return cursorRect(caret_); }
    // The position nearest to a point in viewport coordinates.
    qsizetype positionAt(QPoint viewportPoint) const;

    // The display lines as wrapped at the current width.
    const textwrap::LineStarts& lineStarts() const { return lines_; }
    // Whether the last line is in view: appends then keep it there.
    bool isShowingEnd() const;

    // Whether the caret blinks: only while the view has the focus.
    bool isCaretBlinking() const;

    QMenu* createStandardContextMenu();
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  public Q_SLOTS:
    void selectAll();
    void copy() const;
    void cut();
    void paste();
    void undo();
    void redo();
    void deleteSelection();

  Q_SIGNALS:
    void textChanged();

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

  private:
    enum class Move {
        NextChar,
        PreviousChar,
        NextWord,
        PreviousWord,
        NextLine,
        PreviousLine,
        NextPage,
        PreviousPage,
        StartOfLine,
        EndOfLine,
        StartOfDocument,
        EndOfDocument
    };

    struct MoveBinding
    {
        QKeySequence::StandardKey key;
        Move move;
        bool select;
    };
    using MoveBindings = std::array<MoveBinding, 24>;
    static const MoveBindings& moveBindings();

    // The one place the text changes: re-wraps around the change and keeps the caret, the
    // scroll bar and the painted lines in step. Callers tell listeners once they are done.
    void replace(qsizetype pos, qsizetype removed, QStringView inserted, bool keepAtEnd);
    // A change made by the user: recorded for undo, caret placed after it, caret shown.
    void edit(qsizetype pos, qsizetype removed, QStringView inserted,
              ReceiveEditHistory::Merge merge = ReceiveEditHistory::Merge::No);
    void applyHistoryStep(const ReceiveEdit& step);
    void changeAndPlaceCaret(qsizetype pos, qsizetype removed, QStringView inserted);
    void insertTyped(const QString& typed);
    void erase(bool forward);

    bool handleEditKey(QKeyEvent* event);
    bool handleMoveKey(QKeyEvent* event);
    static bool isEditOrMoveKey(QKeyEvent* event);
    qsizetype movedPosition(Move move);
    void moveCaret(qsizetype pos, bool keepAnchor);

    void rewrapAll();
    qreal wrapWidth() const;
    int lineHeight() const;
    int visibleLines() const;
    void updateScrollRange(bool keepAtEnd);
    void ensureCaretVisible();
    int lineTop(qsizetype line) const;
    void updateLinesFrom(qsizetype line);
    void updateLineRange(qsizetype first, qsizetype last);
    qsizetype lineEndPosition(qsizetype line) const;
    void selectEntryAt(qsizetype pos);
    void updatePrimarySelection() const;

    void restartBlink();
    void blink();
    void setCaretShown(bool shown);

    textwrap::Advance advanceFunction() const;

    void holdPaintsUntilFrameEnds();
    void endPaintFrame();

    QString text_;
    textwrap::LineStarts lines_{0};
    qreal wrappedAt_ = -1;
    qsizetype caret_ = 0;
    qsizetype anchor_ = 0;
    qreal preferredX_ = -1; // kept across Up and Down so the caret does not drift left
    QString preedit_;
    ReceiveEditHistory history_;
    std::unique_ptr<ReceiveCharWidths> widths_;
    QTimer blinkTimer_;
    // The program appends one small block per notification, and during a burst thousands
    // of them a second: painting each would cost more than everything else the block needs.
    // The first append after a quiet frame is painted as usual and starts a frame of the
    // screen's refresh period; appends within it hold the view's and the scroll bar's
    // painting until the frame ends, when one paint shows them all. The frame's end never
    // fails to come, so the last append is always painted, at most one frame late.
    QTimer paintFrame_;
    bool paintsHeld_ = false;
    bool caretShown_ = false;
    bool selectingWithMouse_ = false;
};

} // namespace receive_view
