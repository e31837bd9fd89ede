// Sequences of editor operations that once left the model in a state no operation should
// leave it in (found by fuzzing the model; see fuzz/).
#include <gtest/gtest.h>

#include "editor/fake_view.h"

namespace qel {
namespace {

using qeltest::EditorFixture;

// The selection's ends lie in the document.
void ExpectSelectionInDocument(const EditorFixture& f, const char* what) {
    const Editor& e = f.editor;
    for (auto [line, column] : {std::pair{e.SelectionStartLine, e.SelectionStartColumn},
                                std::pair{e.SelectionEndLine, e.SelectionEndColumn}}) {
        ASSERT_GE(line, 0) << what;
        ASSERT_LT(line, f.document.Size()) << what;
        EXPECT_GE(column, 0) << what;
        EXPECT_LE(column, static_cast<std::int32_t>(f.document[line].size())) << what;
    }
}

// The anchor of an earlier Shift selection stays behind when lines are deleted; extending
// a later selection from it must not reach past the end of the document.
TEST(EditorRobustness, AnOldAnchorBeyondTheTextIsBroughtBackIn) {
    struct Case {
        const char* what;
        void (*extend)(Editor&);
    };
    const Case cases[] = {
        {"Shift+Down after select-all",
         [](Editor& e) {
             e.KeyDown(EditorKey::Down, {true, false, false});
         }},
        {"Shift+Left after select-all",
         [](Editor& e) {
             e.KeyDown(EditorKey::Left, {true, false, false});
         }},
        {"dragging after select-all", [](Editor& e) { e.MouseDrag(100, 20); }},
    };
    for (const auto& c : cases) {
        EditorFixture f({u"first", u"second", u"third line", u"fourth", u"fifth line here"});
        // Shift+End on the last line: the anchor is (4, 0).
        f.Caret(4, 0);
        f.editor.KeyDown(EditorKey::End, {true, false, false});
        ASSERT_EQ(f.editor.AnchorLine, 4);
        // Delete the selection and the lines before it: two lines are left.
        f.editor.DeleteSelection();
        f.Select(1, 3, 4, 0);
        f.editor.DeleteSelection();
        ASSERT_EQ(f.document.Size(), 2) << c.what;
        f.editor.SelectAll();
        c.extend(f.editor);
        ExpectSelectionInDocument(f, c.what);
        // And the selection still works: deleting it leaves a valid document.
        f.editor.DeleteSelection();
        EXPECT_GE(f.document.Size(), 1) << c.what;
    }
}

}  // namespace
}  // namespace qel
