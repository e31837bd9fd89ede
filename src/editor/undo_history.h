// The editor's undo history: a list of steps with a position, the steps before it undone
// by Undo and the ones after it (the redo side) redone by Redo. A step is one recorded
// edit, or several edits grouped into one (a whole-document command, the trimming before a
// save, indenting a block of lines). Only real records are held; indices are 0-based.
//
// "Modified" compares the position with the position at the last save. When the history
// diverges from a save point that was undone past (a new edit drops the redo side holding
// it), no position can come back to the saved text, so the document stays modified until
// the next save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qel {

enum class EditKind : std::uint8_t {
    Inserted,  // Text was inserted at (Line, Column)
    Deleted,   // Text was deleted from (Line, Column)
};

// One recorded edit. Text joins the lines of a multi-line text with "\r\n".
struct UndoRecord {
    std::int32_t Line = 0;    // 0-based editor line
    std::int32_t Column = 0;  // where the inserted text begins / the deleted text began
    EditKind Kind = EditKind::Inserted;
    std::u16string Text;

    friend bool operator==(const UndoRecord&, const UndoRecord&) = default;
};

class UndoHistory {
  public:
    // Adds an edit. Outside a group it is a step of its own; inside one it joins the
    // group's step. Either way the redo side is dropped.
    void Record(UndoRecord record);

    // Edits recorded between BeginGroup and the matching EndGroup form one step (groups
    // may nest; the outermost decides). A group that recorded nothing adds no step.
    void BeginGroup();
    void EndGroup();

    // Scoped form of BeginGroup/EndGroup.
    class Group {
      public:
        explicit Group(UndoHistory& history) : history_(history) { history_.BeginGroup(); }
        ~Group() { history_.EndGroup(); }
        Group(const Group&) = delete;
        Group& operator=(const Group&) = delete;

      private:
        UndoHistory& history_;
    };

    bool CanUndo() const { return position_ > 0; }
    bool CanRedo() const { return position_ < steps_.size(); }
    // Moves the position back one step and returns that step's edits in the order they
    // were made (the caller reverts them last first); empty when there is nothing to undo.
    std::span<const UndoRecord> Undo();
    // Moves the position forward one step and returns its edits in the order to redo them;
    // empty when there is nothing to redo.
    std::span<const UndoRecord> Redo();

    // Forgets every step. The modified state is kept: a modified document stays modified.
    void Clear();
    // The document now matches the file: the current position is the save point.
    void MarkSaved();
    bool IsModified() const;

    // Number of steps (both sides) and the position: steps [0, Position()) can be undone.
    std::size_t StepCount() const { return steps_.size(); }
    std::size_t Position() const { return position_; }
    // The edits of step i (i < StepCount()).
    std::span<const UndoRecord> Step(std::size_t i) const { return steps_[i]; }

  private:
    std::vector<std::vector<UndoRecord>> steps_;
    std::size_t position_ = 0;
    // Position of the save point; empty once the save point can no longer be reached.
    std::optional<std::size_t> saved_ = 0;
    std::int32_t groupDepth_ = 0;
    bool groupHasStep_ = false;  // the open group already added its step
};

}  // namespace qel
