// The document's revision: whoever keeps something made from the text compares this number
// instead of the text, so every change of the text, by any editor command, must move it.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fake_view.h"

namespace {

using qel::EditorKey;
using qeltest::EditorFixture;

// A named editor command; the name is printed when a revision check fails.
struct Operation {
    const char* Name;
    std::function<void(EditorFixture&)> Run;
};

// Mixes commands that change the text with moves and selections that do not, so both outcomes of
// the revision check occur.
std::vector<Operation> Operations() {
    return {
        {"type", [](EditorFixture& f) { f.editor.TypeText(u"ab"); }},
        {"type chinese", [](EditorFixture& f) { f.editor.TypeText(u"中😀"); }},
        {"break line", [](EditorFixture& f) { f.editor.BreakLine(); }},
        {"delete forward", [](EditorFixture& f) { f.editor.DeleteForward(); }},
        {"delete backward", [](EditorFixture& f) { f.editor.DeleteBackward(); }},
        {"select all, delete",
         [](EditorFixture& f) {
             f.editor.SelectAll();
             f.editor.DeleteSelection();
         }},
        {"paste",
         [](EditorFixture& f) {
             f.view.Clipboard = u"x\r\n\ty";
             f.editor.PasteText();
         }},
        {"insert text", [](EditorFixture& f) { f.editor.InsertText(u"A=1\r\nB=2"); }},
        {"indent", [](EditorFixture& f) { f.editor.IndentLines(false); }},
        {"unindent", [](EditorFixture& f) { f.editor.IndentLines(true); }},
        {"undo", [](EditorFixture& f) { f.editor.Undo(); }},
        {"redo", [](EditorFixture& f) { f.editor.Redo(); }},
        {"upper case", [](EditorFixture& f) { f.editor.UpperCaseAll(); }},
        {"lower case", [](EditorFixture& f) { f.editor.LowerCaseAll(); }},
        {"trim", [](EditorFixture& f) { f.editor.TrimTrailingBlanks(); }},
        {"tabs to spaces", [](EditorFixture& f) { f.editor.TabsToSpaces(); }},
        {"spaces to tabs", [](EditorFixture& f) { f.editor.SpacesToTabs(); }},
        {"leading space to tab", [](EditorFixture& f) { f.editor.LeadingSpaceToTab(); }},
        {"trim for save", [](EditorFixture& f) { f.editor.TrimForSave(); }},
        {"key: tab", [](EditorFixture& f) { f.editor.KeyDown(EditorKey::Tab); }},
        {"key: enter", [](EditorFixture& f) { f.editor.KeyDown(EditorKey::Enter); }},
        {"caret left", [](EditorFixture& f) { f.editor.CharLeft(); }},
        {"caret up", [](EditorFixture& f) { f.editor.LineUp(); }},
        {"line end", [](EditorFixture& f) { f.editor.LineEnd(); }},
        {"home of document", [](EditorFixture& f) { f.editor.LineHome(true); }},
        {"select from start",
         [](EditorFixture& f) { f.Select(0, 0, f.editor.CaretLine, f.editor.CaretColumn); }},
    };
}

// Random commands on a document with blanks, tabs and letters of both cases: after each, a
// text that differs from the one before has a new revision, and never an earlier one.
TEST(DocumentRevisionTest, EveryChangeMovesTheRevision) {
    const std::vector<Operation> operations = Operations();
    // The fixed seed makes the 40 rounds of 60 random commands the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        EditorFixture f({u"  Mov a,#1  ", u"\tLoop:", u"    b = 2\t", u""});
        std::vector<std::u16string> before = f.Lines();
        std::uint64_t revision = f.document.Revision();
        for (int step = 0; step < 60; ++step) {
            const Operation& op = operations[random() % operations.size()];
            op.Run(f);
            const std::vector<std::u16string> after = f.Lines();
            // Only a changed text must have a larger revision; an unchanged one may keep its
            // revision or move it.
            if (after != before) {
                EXPECT_GT(f.document.Revision(), revision) << op.Name;
            }
            // The revision never goes back, even when undo restores an earlier text.
            EXPECT_GE(f.document.Revision(), revision) << op.Name;
            // Each step is compared with the state just before it, not with the round's start.
            before = after;
            revision = f.document.Revision();
        }
    }
}

TEST(DocumentRevisionTest, MovingTheCaretKeepsTheRevision) {
    EditorFixture f({u"abc", u"def"});
    const std::uint64_t revision = f.document.Revision();
    // Caret moves, selecting, copying and clearing the selection leave the text alone and must not
    // move the revision.
    f.editor.CharRight();
    f.editor.LineDown();
    f.editor.LineEnd(true);
    f.editor.SelectAll();
    f.editor.CopySelection();
    f.editor.ClearSelection();
    EXPECT_EQ(f.document.Revision(), revision);
}

TEST(DocumentRevisionTest, ReplacingTheTextMovesIt) {
    qel::Document document;
    const std::uint64_t revision = document.Revision();
    // Starting from a fresh document, replacing its lines and clearing it each move the revision
    // forward.
    document.SetLines({u"a"});
    EXPECT_GT(document.Revision(), revision);
    const std::uint64_t loaded = document.Revision();
    document.Clear();
    EXPECT_GT(document.Revision(), loaded);
}

}  // namespace
