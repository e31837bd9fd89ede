// The undo history on its own: steps, groups, the redo side and the save point.
#include <gtest/gtest.h>

#include "editor/undo_history.h"

namespace {

using qel::EditKind;
using qel::UndoHistory;
using qel::UndoRecord;

UndoRecord Typed(std::u16string text) {
    return UndoRecord{0, 0, EditKind::Inserted, std::move(text)};
}

TEST(UndoHistory, StepsAreUndoneAndRedoneInOrder) {
    UndoHistory h;
    EXPECT_FALSE(h.CanUndo());
    // Undo on an empty history returns an empty list rather than failing. The same holds once both
    // recorded steps have been undone.
    EXPECT_TRUE(h.Undo().empty());
    h.Record(Typed(u"a"));
    h.Record(Typed(u"b"));
    ASSERT_EQ(h.Undo().front().Text, u"b");
    ASSERT_EQ(h.Undo().front().Text, u"a");
    EXPECT_TRUE(h.Undo().empty());
    ASSERT_EQ(h.Redo().front().Text, u"a");
    // After one redo the position counts only the re-applied "a"; "b" is still on the redo side,
    // which is why CanRedo holds.
    EXPECT_EQ(h.Position(), 1u);
    EXPECT_TRUE(h.CanRedo());
    h.Record(Typed(u"c"));  // drops "b"
    EXPECT_FALSE(h.CanRedo());
    // Two steps remain, "a" and "c": recording at position 1 dropped the redo side before
    // appending.
    EXPECT_EQ(h.StepCount(), 2u);
    EXPECT_EQ(h.Step(1).front().Text, u"c");
}

TEST(UndoHistory, AGroupIsOneStepAndAnEmptyGroupNone) {
    UndoHistory h;
    {
        // The records made anywhere inside the outer group, including those of the nested inner
        // group, form one step of three records. The empty group afterwards adds no step, so "4"
        // becomes the second step.
        UndoHistory::Group outer(h);
        h.Record(Typed(u"1"));
        {
            UndoHistory::Group inner(h);
            h.Record(Typed(u"2"));
        }
        h.Record(Typed(u"3"));
    }
    { UndoHistory::Group nothing(h); }
    h.Record(Typed(u"4"));
    ASSERT_EQ(h.StepCount(), 2u);
    ASSERT_EQ(h.Step(0).size(), 3u);
    EXPECT_EQ(h.Step(0)[2].Text, u"3");
    // Undo returns every record of one step: first the lone "4", then the three-record group.
    EXPECT_EQ(h.Undo().size(), 1u);
    EXPECT_EQ(h.Undo().size(), 3u);
}

// One row of the table: a name for failure messages, the actions run on a fresh history, and the
// expected IsModified.
struct ModifiedCase {
    const char* name;
    const char* actions;  // r = record, u = undo, d = redo, s = save, c = clear
    bool modified;
};

TEST(UndoHistory, ModifiedMeansThePositionDiffersFromTheSavedOne) {
    // Traced rows: "rsru" records to 1, saves there, records to 2 and undoes back to 1, so it is
    // unmodified. "rrsuru" saves at 2, undoes to 1, and records a different step 2 in place of the
    // saved one; it stays modified even back at 1. "rc" stays modified after Clear, while "rsc"
    // and "rcs" do not.
    const ModifiedCase cases[] = {
        {"fresh", "", false},
        {"one edit", "r", true},
        {"edit undone", "ru", false},
        {"saved", "rrs", false},
        {"undo after save", "rrsu", true},
        {"undo and redo after save", "rrsud", false},
        {"saved, undone past, new edit", "rrsur", true},
        {"... and undone again", "rrsuru", true},
        {"... and undone to the start", "rrsuruu", true},
        {"until the next save", "rrsurus", false},
        {"save point behind a new edit", "rsr", true},
        {"back to it", "rsru", false},
        {"clear when saved", "rsc", false},
        {"clear when modified", "rc", true},
        {"clear then save", "rcs", false},
    };
    for (const ModifiedCase& c : cases) {
        UndoHistory h;
        for (const char* a = c.actions; *a; ++a) {
            switch (*a) {
                case 'r':
                    h.Record(Typed(u"x"));
                    break;
                case 'u':
                    h.Undo();
                    break;
                case 'd':
                    h.Redo();
                    break;
                case 's':
                    h.MarkSaved();
                    break;
                // Any other letter, which in the table is only 'c', clears the history.
                default:
                    h.Clear();
                    break;
            }
        }
        EXPECT_EQ(h.IsModified(), c.modified) << c.name;
    }
}

}  // namespace
