// SPDX-License-Identifier: MIT
// Keyboard, mouse, clipboard and input-method handling of the receive area.
#include "receive_view/receive_view.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <iterator>

namespace receive_view {

namespace {

// The empty check is needed because all_of is true for an empty range, and keys such as a bare
// Shift carry no text. Control characters like Tab or Escape are not printable, so a key that
// yields one is not taken as typing.
bool isTypedText(const QString& text)
{
    return !text.isEmpty() &&
           std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isPrint(); });
}

// Reads one clipboard mode with its line ends reduced to '\n', the only character that textwrap
// treats as a forced line break.
QString clipboardText(QClipboard::Mode mode)
{
    QString text = QGuiApplication::clipboard()->text(mode);
    // The pair must be replaced before the lone '\r': in the other order "a\r\nb" would become
    // "a\n\nb" and gain an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// Sequences that isEditOrMoveKey claims ahead of window shortcuts. Keep the list in step with
// handleEditKey: a sequence handled there but absent here can be taken by a shortcut before
// keyPressEvent sees it.
const QKeySequence::StandardKey kEditKeys[] = {
    QKeySequence::Undo,
    QKeySequence::Redo,
    QKeySequence::Copy,
    QKeySequence::Cut,
    QKeySequence::Paste,
    QKeySequence::SelectAll,
    QKeySequence::Delete,
    QKeySequence::Backspace,
    QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfWord,
    QKeySequence::InsertParagraphSeparator,
    QKeySequence::InsertLineSeparator,
};

} // namespace

void ReceiveView::selectAll()
{
    setSelection(0, text_.size());
    updatePrimarySelection();
}

void ReceiveView::copy() const
{
    // Without a selection the clipboard keeps what it holds instead of being emptied.
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void ReceiveView::cut()
{
    // Copying comes first because the deletion takes away the text to be copied. With nothing
    // selected both calls do nothing.
    copy();
    deleteSelection();
}

void ReceiveView::paste()
{
    const QString text = clipboardText(QClipboard::Clipboard);
    // An empty result, as when the clipboard holds only an image, must not delete the selection.
    // Otherwise the selection is replaced in a single edit; with none, the removed length is 0 and
    // the text goes in at the caret.
    if (!text.isEmpty())
        edit(selectionStart(), selectionEnd() - selectionStart(), text);
}

void ReceiveView::undo()
{
    // The history hands out a step only when there is one. It goes through applyHistoryStep and
    // not edit, which would record the undo itself as a new change by the user.
    if (const auto step = history_.undo())
        applyHistoryStep(*step);
}

void ReceiveView::redo()
{
    if (const auto step = history_.redo())
        applyHistoryStep(*step);
}

void ReceiveView::deleteSelection()
{
    if (hasSelection())
        edit(selectionStart(), selectionEnd() - selectionStart(), {});
}

// Replaces the selection, or inserts at the caret. Typing and single-character erasing pass
// Merge::Yes to the history, while pasting and deleting a selection keep the default of Merge::No.
void ReceiveView::insertTyped(const QString& typed)
{
    edit(selectionStart(), selectionEnd() - selectionStart(), typed,
         ReceiveEditHistory::Merge::Yes);
}

// Removes the selection if there is one, whichever the direction, and otherwise one character
// beside the caret. At the matching end of the text nothing happens and nothing is recorded.
void ReceiveView::erase(bool forward)
{
    if (hasSelection()) {
        deleteSelection();
        return;
    }
    if (forward && caret_ < text_.size())
        edit(caret_, textwrap::charLength(text_, caret_), {}, ReceiveEditHistory::Merge::Yes);
    if (!forward && caret_ > 0) {
        // A character may be two UTF-16 units, which must go together. With the caret at 6 behind
        // a surrogate pair, `from` is 4 and two units are removed; taking one would leave half a
        // character in the text.
        const qsizetype from = textwrap::previousCharPosition(text_, caret_);
        edit(from, caret_ - from, {}, ReceiveEditHistory::Merge::Yes);
    }
}

bool ReceiveView::event(QEvent* event)
{
    // Claim editing keys before a window shortcut with the same keys takes them away.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isEditOrMoveKey(key)) {
            // An accepted override makes Qt deliver the key as an ordinary key press, which then
            // reaches keyPressEvent. Keys the view has no use for must stay unaccepted, or the
            // window's shortcuts would stop working while the view has the focus.
            key->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void ReceiveView::keyPressEvent(QKeyEvent* event)
{
    // Each handler carries out the action and returns whether it knew the key; the second one runs
    // only if the first declined. Unknown keys go on to the base class.
    if (handleEditKey(event) || handleMoveKey(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Only answers whether the view wants the key, without acting on it, since the override event
// arrives before the key press that does the work.
bool ReceiveView::isEditOrMoveKey(QKeyEvent* event)
{
    const auto matches = [event](QKeySequence::StandardKey key) { return event->matches(key); };
    return std::any_of(std::begin(kEditKeys), std::end(kEditKeys), matches) ||
           std::any_of(std::begin(moveBindings()), std::end(moveBindings()),
                       [&](const auto& b) { return matches(b.key); }) ||
           event->key() == Qt::Key_Backspace ||
           // Alt and Ctrl with a letter belong to menus and shortcuts.
           (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
            isTypedText(event->text()));
}

// The result says that the key was recognised, not that the text changed: Copy without a selection
// still returns true, so the key is not passed on. Printable text is tested last, after the key
// sequences have had their turn.
bool ReceiveView::handleEditKey(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Undo))
        undo();
    else if (event->matches(QKeySequence::Redo))
        redo();
    else if (event->matches(QKeySequence::Copy))
        copy();
    else if (event->matches(QKeySequence::Cut))
        cut();
    else if (event->matches(QKeySequence::Paste))
        paste();
    else if (event->matches(QKeySequence::SelectAll))
        selectAll();
    else if (event->matches(QKeySequence::Delete))
        erase(true);
    else if (event->matches(QKeySequence::Backspace) || event->key() == Qt::Key_Backspace)
        erase(false);
    else if (event->matches(QKeySequence::DeleteEndOfWord) ||
             event->matches(QKeySequence::DeleteStartOfWord)) {
        // Deleting to a word boundary is a move followed by a deletion: the caret goes to the
        // boundary while the anchor stays, and the span between them is removed. An existing
        // selection is deleted as it is. At the edge of the text the caret does not move, so there
        // is nothing to delete.
        if (!hasSelection())
            moveCaret(movedPosition(event->matches(QKeySequence::DeleteEndOfWord)
                                        ? Move::NextWord
                                        : Move::PreviousWord),
                      true);
        deleteSelection();
    } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
               event->matches(QKeySequence::InsertLineSeparator))
        insertTyped(QStringLiteral("\n"));
    else if (isTypedText(event->text()))
        insertTyped(event->text());
    else
        return false;
    return true;
}

const ReceiveView::MoveBindings& ReceiveView::moveBindings()
{
    using K = QKeySequence;
    // Built once, on the first call. Each movement has two rows, one that drops the selection and
    // one that extends it. The size of MoveBindings must follow the number of rows: with too few
    // rows the compiler fills the rest with zeros and does not complain.
    static const MoveBindings bindings = {{
        {K::MoveToNextChar, Move::NextChar, false},
        {K::SelectNextChar, Move::NextChar, true},
        {K::MoveToPreviousChar, Move::PreviousChar, false},
        {K::SelectPreviousChar, Move::PreviousChar, true},
        {K::MoveToNextWord, Move::NextWord, false},
        {K::SelectNextWord, Move::NextWord, true},
        {K::MoveToPreviousWord, Move::PreviousWord, false},
        {K::SelectPreviousWord, Move::PreviousWord, true},
        {K::MoveToNextLine, Move::NextLine, false},
        {K::SelectNextLine, Move::NextLine, true},
        {K::MoveToPreviousLine, Move::PreviousLine, false},
        {K::SelectPreviousLine, Move::PreviousLine, true},
        {K::MoveToNextPage, Move::NextPage, false},
        {K::SelectNextPage, Move::NextPage, true},
        {K::MoveToPreviousPage, Move::PreviousPage, false},
        {K::SelectPreviousPage, Move::PreviousPage, true},
        {K::MoveToStartOfLine, Move::StartOfLine, false},
        {K::SelectStartOfLine, Move::StartOfLine, true},
        {K::MoveToEndOfLine, Move::EndOfLine, false},
        {K::SelectEndOfLine, Move::EndOfLine, true},
        {K::MoveToStartOfDocument, Move::StartOfDocument, false},
        {K::SelectStartOfDocument, Move::StartOfDocument, true},
        {K::MoveToEndOfDocument, Move::EndOfDocument, false},
        {K::SelectEndOfDocument, Move::EndOfDocument, true},
    }};
    return bindings;
}

bool ReceiveView::handleMoveKey(QKeyEvent* event)
{
    // The first matching row wins. The target is worked out from the present caret before
    // moveCaret changes it, and the `select` flag decides whether the anchor stays behind.
    for (const MoveBinding& binding : moveBindings()) {
        if (!event->matches(binding.key))
            continue;
        const bool vertical = binding.move == Move::NextLine ||
                              binding.move == Move::PreviousLine ||
                              binding.move == Move::NextPage || binding.move == Move::PreviousPage;
        // Up and Down keep aiming at the column they started from.
        if (!vertical)
            preferredX_ = -1;
        moveCaret(movedPosition(binding.move), binding.select);
        // Also runs after plain moves, where it leaves the primary selection alone because nothing
        // is selected.
        updatePrimarySelection();
        return true;
    }
    return false;
}

// Returns where the caret would go without moving it. It is still not free of effects: vertical
// moves may set preferredX_, and page moves scroll the view.
qsizetype ReceiveView::movedPosition(Move move)
{
    const qsizetype n = text_.size();
    const qsizetype line = textwrap::lineOf(lines_, caret_);
    // The column is measured only when preferredX_ is negative, that is, on the first of a run of
    // vertical moves. Starting at x = 80 and passing a line only 30 wide, the caret stops at that
    // line's end, yet the next line is again searched at 80. The target line is clamped, so Up on
    // the first line stays on it.
    const auto verticalTarget = [&](qsizetype lines) {
        if (preferredX_ < 0)
            preferredX_ = textwrap::offsetOf(text_, lines_[line], caret_, advanceFunction());
        const qsizetype target = std::clamp<qsizetype>(line + lines, 0, lines_.size() - 1);
        return textwrap::positionAt(text_, lines_[target], lineEndPosition(target), preferredX_,
                                    advanceFunction());
    };
    qsizetype pos = caret_;
    switch (move) {
    case Move::NextChar:
        return pos < n ? pos + textwrap::charLength(text_, pos) : n;
    case Move::PreviousChar:
        return textwrap::previousCharPosition(text_, pos);
    case Move::NextWord:
        // Leaves the present word, then skips the separators behind it, to stop where the next
        // word begins. With w for word characters and s for separators, position 1 in "wwssw" goes
        // to 2 and then to 4.
        while (pos < n && !textwrap::isSeparator(text_[pos]))
            ++pos;
        while (pos < n && textwrap::isSeparator(text_[pos]))
            ++pos;
        return pos;
    case Move::PreviousWord:
        // The mirror image: separators before the caret are skipped first, then the word, so that
        // the caret lands on the word's first character. In "wwssw" position 4 goes to 2 and then
        // to 0.
        while (pos > 0 && textwrap::isSeparator(text_[pos - 1]))
            --pos;
        while (pos > 0 && !textwrap::isSeparator(text_[pos - 1]))
            --pos;
        return pos;
    case Move::NextLine:
        return verticalTarget(1);
    case Move::PreviousLine:
        return verticalTarget(-1);
    case Move::NextPage:
        // The scroll bar counts display lines, so view and caret advance by the same number and
        // the caret keeps its height on the screen, except near the ends, where both are clamped.
        verticalScrollBar()->setValue(verticalScrollBar()->value() + visibleLines());
        return verticalTarget(visibleLines());
    case Move::PreviousPage:
        verticalScrollBar()->setValue(verticalScrollBar()->value() - visibleLines());
        return verticalTarget(-visibleLines());
    case Move::StartOfLine:
        // Start and end refer to the display line as wrapped, not to the whole stretch between two
        // '\n'.
        return lines_[line];
    case Move::EndOfLine:
        return lineEndPosition(line);
    case Move::StartOfDocument:
        return 0;
    case Move::EndOfDocument:
        return n;
    }
    return pos;
}

// Selects the run of characters around `pos` that are all separators or all not, so a double click
// on a gap selects the gap. Empty text is left early because there is no character to look at.
void ReceiveView::selectEntryAt(qsizetype pos)
{
    const qsizetype n = text_.size();
    if (n == 0)
        return;
    // A click on the right half of an entry's last character lands after the entry.
    qsizetype at = pos;
    // The end test must come first, as text_[n] may not be read. In "wws" position 2 is the
    // separator just behind the entry, so `at` steps back to 1 and [0, 2) is selected.
    if (at >= n ||
        (at > 0 && textwrap::isSeparator(text_[at]) && !textwrap::isSeparator(text_[at - 1])))
        --at;
    const bool separator = textwrap::isSeparator(text_[at]);
    qsizetype begin = at;
    while (begin > 0 && textwrap::isSeparator(text_[begin - 1]) == separator)
        --begin;
    qsizetype end = at + 1;
    while (end < n && textwrap::isSeparator(text_[end]) == separator)
        ++end;
    setSelection(begin, end);
    updatePrimarySelection();
}

// Offers the selection for pasting with the middle button where the platform has such a clipboard,
// as X11 does. An empty selection leaves the earlier offer in place. A mouse drag calls this only
// at its release, so the selected text is not copied again for every movement.
void ReceiveView::updatePrimarySelection() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void ReceiveView::mousePressEvent(QMouseEvent* event)
{
    const qsizetype pos = positionAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        // With Shift the anchor stays, so the click extends the selection; otherwise it starts a
        // new, empty one there for a drag to extend.
        moveCaret(pos, event->modifiers() & Qt::ShiftModifier);
        preferredX_ = -1;
        selectingWithMouse_ = true;
    } else if (event->button() == Qt::MiddleButton &&
               QGuiApplication::clipboard()->supportsSelection()) {
        const QString text = clipboardText(QClipboard::Selection);
        // The text goes in at the clicked point, not at the old caret. The selection is dropped
        // and the removed length is 0, so nothing is replaced.
        moveCaret(pos, false);
        if (!text.isEmpty())
            edit(pos, 0, text);
    }
    event->accept();
}

void ReceiveView::mouseMoveEvent(QMouseEvent* event)
{
    // Both tests matter: the flag is set only by a left press in this view, and the button state
    // catches a drag whose release never arrived.
    if (!selectingWithMouse_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    // Dragging past the top or bottom edge scrolls on.
    QScrollBar* bar = verticalScrollBar();
    // Each move event outside the viewport scrolls by one line. This has to come before
    // positionAt, which then looks up the point in the lines as scrolled.
    if (at.y() < 0)
        bar->setValue(bar->value() - 1);
    else if (at.y() >= viewport()->height())
        bar->setValue(bar->value() + 1);
    moveCaret(positionAt(at), true);
    preferredX_ = -1;
}

void ReceiveView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && selectingWithMouse_) {
        selectingWithMouse_ = false;
        updatePrimarySelection();
    }
}

void ReceiveView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // With the flag cleared, a slight movement before the button is released does not pull the
    // caret away and spoil the selected entry. selectEntryAt publishes the selection itself, as
    // the release will no longer do it.
    selectingWithMouse_ = false;
    selectEntryAt(positionAt(event->position().toPoint()));
}

// The enabled states are taken once, at creation, so a new menu is needed each time one is shown.
// The view is its parent and deletes it at the latest with itself; a caller who wants it gone
// sooner must see to that.
QMenu* ReceiveView::createStandardContextMenu()
{
    // The same actions as Qt's own text editors, under the same context, so
    // that Qt's translations name them as every other program on the desktop.
    static const char* const qtEditorContext = "QWidgetTextControl";
    // Translations are looked up by context and exact source text, so the strings below must match
    // Qt's own to the letter, including where '&' is absent. A string without a match is shown in
    // English.
    const auto qtText = [](const char* text) {
        return QCoreApplication::translate(qtEditorContext, text);
    };
    auto* menu = new QMenu(this);
    const auto add = [&](const char* text, QKeySequence::StandardKey key, bool enabled, auto slot) {
        QAction* action = menu->addAction(qtText(text), QKeySequence(key), this, slot);
        action->setEnabled(enabled);
        return action;
    };
    add("&Undo", QKeySequence::Undo, isUndoAvailable(), &ReceiveView::undo);
    add("&Redo", QKeySequence::Redo, isRedoAvailable(), &ReceiveView::redo);
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, hasSelection(), &ReceiveView::cut);
    add("&Copy", QKeySequence::Copy, hasSelection(), &ReceiveView::copy);
    add("&Paste", QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(),
        &ReceiveView::paste);
    add("Delete", QKeySequence::Delete, hasSelection(), &ReceiveView::deleteSelection);
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, !text_.isEmpty(), &ReceiveView::selectAll);
    return menu;
}

void ReceiveView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    // popup returns at once, so the menu cannot be deleted here. Without this attribute each right
    // click would leave another menu behind as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ReceiveView::inputMethodEvent(QInputMethodEvent* event)
{
    // A replacement length with an empty commit string is a plain deletion and must get through as
    // well.
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        qsizetype from = selectionStart();
        qsizetype to = selectionEnd();
        if (!hasSelection() && event->replacementLength() > 0) {
            // The replaced range is given relative to the caret: with the caret at 10, a start of
            // -3 and a length of 3 it is [7, 10). Clamping keeps a range that reaches past either
            // end within the text. A selection takes precedence and is replaced instead.
            from = std::clamp<qsizetype>(caret_ + event->replacementStart(), 0, text_.size());
            to = std::clamp<qsizetype>(from + event->replacementLength(), from, text_.size());
        }
        edit(from, to - from, event->commitString());
    }
    if (preedit_ != event->preeditString()) {
        // Text still being composed is kept apart from text_, so it never enters the undo history.
        // This follows the commit because edit moves the caret, and the line to repaint is the one
        // where the caret now stands.
        preedit_ = event->preeditString();
        const qsizetype line = textwrap::lineOf(lines_, caret_);
        updateLineRange(line, line);
    }
    event->accept();
}

QVariant ReceiveView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The input method sees the caret's display line, not megabytes of text.
    const qsizetype line = textwrap::lineOf(lines_, caret_);
    const qsizetype lineStart = lines_[line];
    // cursorRect works in viewport coordinates while Qt expects those of the widget, which differ
    // by the viewport's offset inside it.
    const QPoint toWidget = viewport()->pos();
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return cursorRect().translated(toWidget);
    case Qt::ImAnchorRectangle:
        return cursorRect(anchor_).translated(toWidget);
    case Qt::ImFont:
        return font();
    case Qt::ImSurroundingText:
        return textwrap::lineText(text_, lines_, line).toString();
    case Qt::ImCursorPosition:
        // Counted from the start of the line returned for ImSurroundingText; text and positions
        // must share that origin.
        return static_cast<int>(caret_ - lineStart);
    case Qt::ImAnchorPosition:
        // The anchor may lie on another line. For a line that starts at 100 and holds 40
        // characters, an anchor at 30 is reported as 0 and one at 500 as 40.
        return static_cast<int>(std::clamp<qsizetype>(
            anchor_ - lineStart, 0, textwrap::lineText(text_, lines_, line).size()));
    case Qt::ImCurrentSelection:
        return selectedText();
    case Qt::ImHints:
        return static_cast<int>(inputMethodHints());
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

} // namespace receive_view
