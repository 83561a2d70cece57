// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace receive_view {

// One replacement in the text: `removed` stood at `position` and `inserted` took its place.
struct ReceiveEdit
{
    qsizetype position = 0;
    QString removed;
    QString inserted;

    ReceiveEdit inverse() const { return {position, inserted, removed}; }
};

// Undo and redo of the user's own edits. The program only ever appends at the end, after
// every position recorded here, so the recorded positions stay valid however much arrives
// in between.
class ReceiveEditHistory
{
  public:
    enum class Merge { No, Yes };

    // Records an edit just made. Typing, Backspace and Delete in a row, each continuing where
    // the last stopped, merge into one step unless something broke the run since.
    void record(const ReceiveEdit& edit, Merge merge);
    // Ends the current run of typing: the next edit starts a step of its own.
    void breakRun() { runOpen_ = false; }
    void clear();

    bool canUndo() const { return !undo_.isEmpty(); }
    bool canRedo() const { return !redo_.isEmpty(); }
    // The edit to apply to undo the last step, or nothing when there is none.
    std::optional<ReceiveEdit> undo();
    // The edit to apply to redo the last undone step, or nothing when there is none.
    std::optional<ReceiveEdit> redo();

  private:
    bool mergeInto(ReceiveEdit& last, const ReceiveEdit& edit) const;

    QList<ReceiveEdit> undo_;
    QList<ReceiveEdit> redo_;
    bool runOpen_ = false;
};

} // namespace receive_view
