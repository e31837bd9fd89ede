// The undo history's steps, position and save point.
#include "editor/undo_history.h"

#include <utility>

namespace qel {

void UndoHistory::Record(UndoRecord record) {
    if (position_ < steps_.size()) {
        // The save point lay on the redo side that is dropped now: unreachable from here.
        if (saved_ && *saved_ > position_) saved_.reset();
        steps_.resize(position_);
        // A group continuing after its step was undone from outside starts afresh.
        groupHasStep_ = false;
    }
    if (groupDepth_ > 0 && groupHasStep_) {
        steps_.back().push_back(std::move(record));
        return;
    }
    steps_.emplace_back().push_back(std::move(record));
    ++position_;
    if (groupDepth_ > 0) groupHasStep_ = true;
}

void UndoHistory::BeginGroup() {
    if (groupDepth_ == 0) groupHasStep_ = false;
    ++groupDepth_;
}

void UndoHistory::EndGroup() {
    if (groupDepth_ == 0) return;
    --groupDepth_;
    if (groupDepth_ == 0) groupHasStep_ = false;
}

std::span<const UndoRecord> UndoHistory::Undo() {
    if (!CanUndo()) return {};
    groupHasStep_ = false;
    --position_;
    return steps_[position_];
}

std::span<const UndoRecord> UndoHistory::Redo() {
    if (!CanRedo()) return {};
    groupHasStep_ = false;
    ++position_;
    return steps_[position_ - 1];
}

void UndoHistory::Clear() {
    const bool modified = IsModified();
    steps_.clear();
    position_ = 0;
    groupHasStep_ = false;
    if (modified) {
        saved_.reset();
    } else {
        saved_ = 0;
    }
}

void UndoHistory::MarkSaved() {
    saved_ = position_;
}

bool UndoHistory::IsModified() const {
    return !saved_ || *saved_ != position_;
}

}  // namespace qel
