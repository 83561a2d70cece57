// SPDX-License-Identifier: MIT
#include "receive_view/receive_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using receive_view::ReceiveView;

namespace {

// The same user edits applied to a plain string, with undo and redo of whole steps.
class TextModel
{
  public:
    // Open to direct changes, because received text is added without becoming a step that undo
    // could take back.
    QString text;
    QString clipboard;

    // Makes one undo step of a replacement. An edit that changes nothing returns early and keeps
    // the redo list, so Backspace at position 0 must not cost the view its redo either.
    void edit(qsizetype pos, qsizetype removed, const QString& inserted)
    {
        if (removed == 0 && inserted.isEmpty())
            return;
        // The removed text has to be copied before the replacement below destroys it.
        undo_.append({pos, text.mid(pos, removed), inserted});
        redo_.clear();
        text.replace(pos, removed, inserted);
    }
    // Puts the removed text back where the inserted text stands, then moves the step to the redo
    // list. Stored positions stay valid after an append, since that only adds text behind them.
    // Typing "F" at 2 in "AA  AA" is undone by replacing one character at 2 with nothing.
    void undo()
    {
        if (undo_.isEmpty())
            return;
        const Step step = undo_.takeLast();
        text.replace(step.pos, step.inserted.size(), step.removed);
        redo_.append(step);
    }
    void redo()
    {
        if (redo_.isEmpty())
            return;
        const Step step = redo_.takeLast();
        text.replace(step.pos, step.removed.size(), step.inserted);
        undo_.append(step);
    }
    void forgetHistory()
    {
        undo_.clear();
        redo_.clear();
    }

  private:
    // Holds both texts, so one record can be played in either direction. The position fits the
    // text as it was when the step was made, which is why steps must be taken back last first.
    struct Step
    {
        qsizetype pos;
        QString removed;
        QString inserted;
    };
    QList<Step> undo_;
    QList<Step> redo_;
};

QString randomTyping(QRandomGenerator& random)
{
    // The space is there twice, so it comes up in 2 of 18 draws and typed text often creates new
    // places to wrap.
    static const QString keys = QStringLiteral("0123456789ABCDEF  ");
    QString typed;
    // The upper bound is exclusive: 1 to 7 characters, so the result is not empty and typing it is
    // a real edit.
    for (int i = random.bounded(1, 8); i > 0; --i)
        typed += keys[random.bounded(keys.size())];
    return typed;
}

// Receives one block the way the window does, an entry per byte, into the view and the model.
void receiveBlock(ReceiveView& view, TextModel& model, QRandomGenerator& random)
{
    for (int i = random.bounded(1, 6); i > 0; --i) {
        // Numbers are not padded: 5 becomes "5" and 175 becomes "AF", so entries have one or two
        // digits.
        const QString entry = QString::number(random.bounded(256), 16).toUpper();
        if (view.isEmpty()) {
            // The first entry replaces the text instead of being appended. The model forgets its
            // history here, so the view must also have nothing to undo after setText.
            view.setText(entry);
            model.text = entry;
            model.forgetHistory();
        } else {
            view.append(QString(u"  "_qs + entry));
            // Goes past edit() on purpose: an append adds no undo step and leaves the redo list
            // alone, and the view is held to the same.
            model.text += u"  "_qs + entry;
        }
    }
}

// Builds a text of the given number of entries, counting up from 0 and starting again after FF.
// Three bytes give "0  1  2".
QString receiveLog(int bytes)
{
    QString log;
    for (int i = 0; i < bytes; ++i)
        log += (i ? u"  "_qs : QString()) + QString::number(i % 256, 16).toUpper();
    return log;
}

// The middle of the character at `pos`.
QPoint characterCenter(const ReceiveView& view, qsizetype pos)
{
    // Takes the caret's place before and after the character and aims between them. Both must lie
    // on the same line, since the height comes from the left one alone.
    const QRect left = view.cursorRect(pos);
    const QRect right = view.cursorRect(pos + 1);
    return QPoint((left.x() + right.x()) / 2, left.center().y());
}

} // namespace

// Drives the view as a user would, with keys sent to the view and the mouse to its viewport, and
// compares text, caret, selection and scroll position with what is expected. QTest calls init and
// cleanup around each row, so every row starts with a new, empty view. The view stays hidden until
// a test calls showView; tests of the text alone leave it so.
class TstReceiveViewEditing : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void editsAndAppendsMatchStringModel_data();
    void editsAndAppendsMatchStringModel();
    void undoAfterAppendKeepsAppendedText();
    void appendFollowsEndOnlyWhenShowingEnd_data();
    void appendFollowsEndOnlyWhenShowingEnd();
    void doubleClickSelectsEntry_data();
    void doubleClickSelectsEntry();
    void selectionRoundTripsThroughClipboard_data();
    void selectionRoundTripsThroughClipboard();
    void keysMoveCaret_data();
    void keysMoveCaret();
    void upAndDownKeepColumn();
    void inputMethodCommitReplacesSelection();
    void caretBlinksOnlyWithFocus();
    void textChangedOnEveryChange();

  private:
    void showView();

    std::unique_ptr<ReceiveView> view_;
};

void TstReceiveViewEditing::init()
{
    // The clipboard belongs to the application and outlives the view. It has to start empty, as
    // the model's does, or text from an earlier row could be pasted.
    QGuiApplication::clipboard()->clear();
    view_ = std::make_unique<ReceiveView>();
    view_->resize(320, 200);
}

void TstReceiveViewEditing::cleanup()
{
    view_.reset();
}

void TstReceiveViewEditing::showView()
{
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
}

void TstReceiveViewEditing::editsAndAppendsMatchStringModel_data()
{
    // The seed fixes the whole sequence of edits, so a failing row can be run again with the same
    // steps.
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 4; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

void TstReceiveViewEditing::editsAndAppendsMatchStringModel()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    showView();
    ReceiveView& view = *view_;
    // A second view wraps the same text from scratch at the same width.
    ReceiveView fresh;
    // Line starts can only be compared when both views have the same width to wrap at.
    fresh.resize(view.size());
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));

    TextModel model;
    qsizetype mostLines = 0;
    // The bound is exclusive, so adding 1 makes the position after the last character possible
    // too.
    const auto randomPos = [&] { return random.bounded(model.text.size() + 1); };
    for (int step = 0; step < 400; ++step) {
        // Blocks arrive more often than anything else happens.
        const int operation = std::max(0, random.bounded(-3, 9));
        switch (operation) {
        case 0:
            receiveBlock(view, model, random);
            break;
        case 1: {
            const qsizetype pos = randomPos();
            const QString typed = randomTyping(random);
            view.setCursorPosition(pos);
            QTest::keyClicks(&view, typed);
            // The whole run of keys is one step in the model, so a single undo in the view must
            // take back all of it.
            model.edit(pos, 0, typed);
            break;
        }
        case 2:
        case 3: {
            const bool forward = operation == 3;
            const qsizetype pos = randomPos();
            const int presses = random.bounded(1, 5);
            view.setCursorPosition(pos);
            for (int i = 0; i < presses; ++i)
                QTest::keyClick(&view, forward ? Qt::Key_Delete : Qt::Key_Backspace);
            // Presses beyond the edge of the text do nothing: four Backspaces at position 2 remove
            // two characters, and Delete stops at the end in the same way.
            const qsizetype count =
                std::min<qsizetype>(presses, forward ? model.text.size() - pos : pos);
            // Backspace eats the text before the caret, so the removed stretch starts count
            // characters earlier. All presses together are one undo step.
            model.edit(forward ? pos : pos - count, count, QString());
            break;
        }
        case 4:
        case 5: {
            const qsizetype a = randomPos();
            const qsizetype b = randomPos();
            const qsizetype from = std::min(a, b);
            const QString selected = model.text.mid(from, std::abs(a - b));
            // The ends are passed in the order drawn, so selections that run backwards are tried
            // as well. The model works with the smaller end and the distance.
            view.setSelection(a, b);
            if (operation == 4) {
                QTest::keySequence(&view, QKeySequence::Cut);
                // With nothing selected this edit does nothing, and the clipboard keeps its old
                // text.
                model.edit(from, selected.size(), QString());
            } else {
                QTest::keySequence(&view, QKeySequence::Copy);
                const qsizetype pos = randomPos();
                // Moving the caret drops the selection, so the paste inserts text and replaces
                // none.
                view.setCursorPosition(pos);
                QTest::keySequence(&view, QKeySequence::Paste);
                // Copying an empty selection leaves the clipboard alone, so the paste brings back
                // the text of an earlier copy or cut. The model's clipboard is only updated after
                // this, hence the choice here.
                model.edit(pos, 0, selected.isEmpty() ? model.clipboard : selected);
            }
            if (!selected.isEmpty())
                model.clipboard = selected;
            break;
        }
        case 6: {
            const qsizetype a = randomPos();
            const qsizetype b = randomPos();
            const QString typed = randomTyping(random);
            view.setSelection(a, b);
            QTest::keyClicks(&view, typed);
            // Typing over a selection is one step: undo removes the typed text and restores the
            // selected text together.
            model.edit(std::min(a, b), std::abs(a - b), typed);
            break;
        }
        case 7:
            // Undo and redo are also sent when there is nothing left to take back or repeat; the
            // text must then stay as it is.
            QTest::keySequence(&view, QKeySequence::Undo);
            model.undo();
            break;
        case 8:
            QTest::keySequence(&view, QKeySequence::Redo);
            model.redo();
            break;
        }
        QVERIFY2(view.text() == model.text,
                 qPrintable(QStringLiteral("step %1 (operation %2): \"%3\" != \"%4\"")
                                .arg(step)
                                .arg(operation)
                                .arg(view.text(), model.text)));
        mostLines = std::max(mostLines, view.lineStarts().size());
        // Every tenth step the text is wrapped anew in the second view. The first view's line
        // starts have come through all the edits so far and must still be the same.
        if (step % 10 == 0) {
            fresh.setText(view.text());
            QCOMPARE(view.lineStarts(), fresh.lineStarts());
        }
    }
    QVERIFY(mostLines > 3); // the text did wrap
}

void TstReceiveViewEditing::undoAfterAppendKeepsAppendedText()
{
    ReceiveView& view = *view_;
    view.setText(u"AA  AA"_qs);
    view.setCursorPosition(2);
    QTest::keyClicks(&view, "F");
    // The typed "F" makes "AAF  AA", and the append lengthens the text behind it. Undo must take
    // out the one character at 2 and nothing that was received since.
    view.append(u"  5  AF");

    QTest::keySequence(&view, QKeySequence::Undo);
    QCOMPARE(view.text(), u"AA  AA  5  AF"_qs);
    // An append between undo and redo must not clear the redo list, as a user's own edit would.
    view.append(u"  0");
    QTest::keySequence(&view, QKeySequence::Redo);
    QCOMPARE(view.text(), u"AAF  AA  5  AF  0"_qs);
}

void TstReceiveViewEditing::appendFollowsEndOnlyWhenShowingEnd_data()
{
    QTest::addColumn<int>("linesAboveEnd");
    QTest::addColumn<bool>("follows");

    QTest::newRow("showing end follows") << 0 << true;
    QTest::newRow("one line up stays") << 1 << false;
    // A count of -1 stands for the very top, whose distance from the end depends on the wrapping.
    QTest::newRow("at top stays") << -1 << false;
}

void TstReceiveViewEditing::appendFollowsEndOnlyWhenShowingEnd()
{
    QFETCH(int, linesAboveEnd);
    QFETCH(bool, follows);
    showView();
    ReceiveView& view = *view_;
    QScrollBar* bar = view.verticalScrollBar();
    view.setText(receiveLog(2000));
    // Makes sure there is enough to scroll, so that the end, one line up and the top are three
    // different places.
    QVERIFY(bar->maximum() > 10);
    bar->setValue(linesAboveEnd < 0 ? 0 : bar->maximum() - linesAboveEnd);
    const int shownLine = bar->value();
    const int maximumBefore = bar->maximum();

    for (int i = 0; i < 100; ++i)
        view.append(u"  AA  AA  5  AA  AF");

    // The appends must have added lines; otherwise a bar that stayed put would prove nothing.
    QVERIFY(bar->maximum() > maximumBefore);
    if (follows)
        QCOMPARE(bar->value(), bar->maximum());
    else
        QCOMPARE(bar->value(), shownLine);
}

void TstReceiveViewEditing::doubleClickSelectsEntry_data()
{
    QTest::addColumn<qsizetype>("clickedChar");
    QTest::addColumn<QString>("selected");

    // "AA  AF  5  AA"
    QTest::newRow("first entry") << qsizetype(0) << u"AA"_qs;
    // Entries start at 0, 4, 8 and 11, so 5 is the "F" of "AF" and 12 the last character of the
    // text.
    QTest::newRow("second character of an entry") << qsizetype(5) << u"AF"_qs;
    QTest::newRow("one-digit entry") << qsizetype(8) << u"5"_qs;
    QTest::newRow("last entry") << qsizetype(12) << u"AA"_qs;
}

void TstReceiveViewEditing::doubleClickSelectsEntry()
{
    QFETCH(qsizetype, clickedChar);
    QFETCH(QString, selected);
    showView();
    view_->setText(u"AA  AF  5  AA"_qs);

    QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, characterCenter(*view_, clickedChar));

    QCOMPARE(view_->selectedText(), selected);
}

void TstReceiveViewEditing::selectionRoundTripsThroughClipboard_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("selected");

    QTest::newRow("shift and arrows") << u"keys"_qs << u"AF  5"_qs;
    QTest::newRow("mouse drag") << u"mouse"_qs << u"AF  5"_qs;
    QTest::newRow("select all") << u"all"_qs << u"AA  AF  5  AA"_qs;
}

void TstReceiveViewEditing::selectionRoundTripsThroughClipboard()
{
    QFETCH(QString, how);
    QFETCH(QString, selected);
    showView();
    ReceiveView& view = *view_;
    const QString original = u"AA  AF  5  AA"_qs;
    view.setText(original);

    if (how == u"keys") {
        // "AF  5" covers positions 4 to 8, so five steps to the right take the caret from 4 to 9.
        view.setCursorPosition(4);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    } else if (how == u"mouse") {
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, view.cursorRect(4).center());
        // The move with the button down is what makes this a drag; both ends are aimed at the
        // caret's places 4 and 9.
        QTest::mouseMove(view.viewport(), view.cursorRect(9).center());
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, view.cursorRect(9).center());
    } else {
        QTest::keySequence(&view, QKeySequence::SelectAll);
    }
    QCOMPARE(view.selectedText(), selected);
    QTest::keySequence(&view, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), selected);

    // Going to the end drops the selection first. Without that the paste would replace the
    // selected text instead of adding to the original.
    QTest::keySequence(&view, QKeySequence::MoveToEndOfDocument);
    QTest::keySequence(&view, QKeySequence::Paste);
    QCOMPARE(view.text(), original + selected);
}

void TstReceiveViewEditing::keysMoveCaret_data()
{
    QTest::addColumn<QKeySequence::StandardKey>("key");
    // From the second character of the second line's first entry, counted from that line's
    // start; or one of the places below.
    QTest::addColumn<qsizetype>("expected");
    // Negative values cannot be offsets, so they mark places known only once the text is wrapped.
    // The test compares with the plain numbers -1, -2 and -3, so both places must change together.
    constexpr qsizetype endOfText = -1, endOfLine = -2, startOfText = -3;

    QTest::newRow("right") << QKeySequence::MoveToNextChar << qsizetype(2);
    QTest::newRow("left") << QKeySequence::MoveToPreviousChar << qsizetype(0);
    // Each entry and its two spaces take four characters, so the next entry starts at 4. The
    // previous one, seen from offset 1, is the start of the same entry.
    QTest::newRow("next entry") << QKeySequence::MoveToNextWord << qsizetype(4);
    QTest::newRow("previous entry") << QKeySequence::MoveToPreviousWord << qsizetype(0);
    QTest::newRow("start of line") << QKeySequence::MoveToStartOfLine << qsizetype(0);
    QTest::newRow("end of line") << QKeySequence::MoveToEndOfLine << endOfLine;
    QTest::newRow("end of text") << QKeySequence::MoveToEndOfDocument << endOfText;
    QTest::newRow("start of text") << QKeySequence::MoveToStartOfDocument << startOfText;
}

void TstReceiveViewEditing::keysMoveCaret()
{
    QFETCH(QKeySequence::StandardKey, key);
    QFETCH(qsizetype, expected);
    showView();
    ReceiveView& view = *view_;
    view.setText(u"AB  "_qs.repeated(100) + u"AB"_qs);
    // Three lines at least, since the test reads the start of the third to find the end of the
    // second.
    QVERIFY(view.lineStarts().size() > 2);
    const qsizetype lineStart = view.lineStarts()[1];
    view.setCursorPosition(lineStart + 1);
    if (expected == -1)
        expected = view.length();
    else if (expected == -2)
        expected = view.lineStarts()[2] - 1;
    else if (expected == -3)
        expected = 0;
    else
        expected += lineStart;

    QTest::keySequence(&view, key);

    QCOMPARE(view.cursorPosition(), expected);
    QVERIFY(!view.hasSelection());
}

void TstReceiveViewEditing::upAndDownKeepColumn()
{
    showView();
    ReceiveView& view = *view_;
    // The lines start at 0, 9 and 11. Column 6 does not exist on the middle line, so the caret
    // stops at its end, 10, and then goes on to 11 + 6 = 17. Going up passes the short line again
    // and must still reach 6.
    view.setText(u"AAAAAAAA\nB\nAAAAAAAA"_qs);
    view.setCursorPosition(6);

    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(view.cursorPosition(), 10); // the short line's end
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(view.cursorPosition(), 17); // back in the column it started from
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Up);
    QCOMPARE(view.cursorPosition(), 6);
}

void TstReceiveViewEditing::inputMethodCommitReplacesSelection()
{
    ReceiveView& view = *view_;
    view.setText(u"AA  AF"_qs);
    view.setSelection(4, 6);
    QInputMethodEvent event;
    // An input method delivers finished text in an event of its own, not as key presses. Two
    // characters replace the two selected at 4, which leaves the caret at 6.
    event.setCommitString(u"接收"_qs);
    QCoreApplication::sendEvent(&view, &event);

    QCOMPARE(view.text(), u"AA  接收"_qs);
    QCOMPARE(view.inputMethodQuery(Qt::ImCursorPosition).toInt(), 6);
    QCOMPARE(view.inputMethodQuery(Qt::ImSurroundingText).toString(), view.text());
}

void TstReceiveViewEditing::caretBlinksOnlyWithFocus()
{
    showView();
    view_->activateWindow();
    // A widget gets keyboard focus only in an active window, so that is waited for before focus is
    // set.
    QVERIFY(QTest::qWaitForWindowActive(view_.get()));
    view_->setFocus();
    QTRY_VERIFY(view_->hasFocus());
    QVERIFY(view_->isCaretBlinking());

    view_->clearFocus();
    QTRY_VERIFY(!view_->hasFocus());
    QVERIFY(!view_->isCaretBlinking());
}

void TstReceiveViewEditing::textChangedOnEveryChange()
{
    ReceiveView& view = *view_;
    QSignalSpy changed(&view, &ReceiveView::textChanged);
    view.setText(u"AA"_qs);
    view.append(u"  5");
    QTest::keyClick(&view, Qt::Key_Backspace);
    view.clear();
    // One signal for each of the four calls: the text goes from "AA" to "AA  5", then "AA  ", then
    // nothing.
    QCOMPARE(changed.count(), 4);
    QVERIFY(view.isEmpty());
    QCOMPARE(view.length(), 0);
}

QTEST_MAIN(TstReceiveViewEditing)
#include "tst_receive_view_editing.moc"
