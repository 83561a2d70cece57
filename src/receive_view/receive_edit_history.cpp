// SPDX-License-Identifier: MIT
#include "receive_view/receive_edit_history.h"

namespace receive_view {

// Keeps edits on an undo and a redo stack. Recording clears the redo stack and either extends the
// top undo step or pushes a new one; undo() and redo() move a step across and return the edit the
// caller must apply. runOpen_ tells whether the next edit may join the last step.
void ReceiveEditHistory::record(const ReceiveEdit& edit, Merge merge)
{
    if (edit.removed.isEmpty() && edit.inserted.isEmpty())
        return;
    redo_.clear();
    if (!(merge == Merge::Yes && runOpen_ && !undo_.isEmpty() && mergeInto(undo_.last(), edit)))
        undo_.append(edit);
    runOpen_ = merge == Merge::Yes;
}

bool ReceiveEditHistory::mergeInto(ReceiveEdit& last, const ReceiveEdit& edit) const
{
    // Typing on where the last typing stopped.
    if (edit.removed.isEmpty() && !last.inserted.isEmpty() &&
        edit.position == last.position + last.inserted.size()) {
        // With "ab" typed at 5, a "c" at 7 (5 + 2) makes the step "abc" at 5.
        last.inserted += edit.inserted;
        return true;
    }
    if (!edit.inserted.isEmpty() || !last.inserted.isEmpty() || last.removed.isEmpty())
        return false;
    // Delete again at the same place.
    if (edit.position == last.position) {
        last.removed += edit.removed;
        return true;
    }
    // Backspace again just before.
    if (edit.position + edit.removed.size() == last.position) {
        // Removed text stays in document order: after "c" went at 7, Backspace over "b" at 6
        // leaves "bc" at 6.
        last.removed.prepend(edit.removed);
        last.position = edit.position;
        return true;
    }
    return false;
}

void ReceiveEditHistory::clear()
{
    undo_.clear();
    redo_.clear();
    runOpen_ = false;
}

std::optional<ReceiveEdit> ReceiveEditHistory::undo()
{
    runOpen_ = false;
    if (undo_.isEmpty())
        return std::nullopt;
    const ReceiveEdit step = undo_.takeLast();
    // The step is stored as first made, so redo() can return it unchanged.
    redo_.append(step);
    return step.inverse();
}

std::optional<ReceiveEdit> ReceiveEditHistory::redo()
{
    runOpen_ = false;
    if (redo_.isEmpty())
        return std::nullopt;
    const ReceiveEdit step = redo_.takeLast();
    undo_.append(step);
    return step;
}

} // namespace receive_view
