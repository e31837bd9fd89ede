// Characters outside the Basic Multilingual Plane (an emoji: a surrogate pair of two UTF-16
// units) are one character for the caret, deleting, selecting, clicking and typing; the
// text never ends up holding half a pair that no encoding could save.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "common/source_file.h"
#include "editor/fake_view.h"

namespace {

using qel::EditorKey;
using qel::TextEncoding;
using qeltest::EditorFixture;
using Lines = std::vector<std::u16string>;

// U+1F600 is stored as two UTF-16 units, so kEmoji.size() is 2.
const std::u16string kEmoji = u"\U0001F600";
const std::u16string kLine = u"x=1 ; emoji " + kEmoji + u" here";
// "x=1 ; emoji " is 12 units long, so the pair occupies columns 12 and 13.
constexpr int kBefore = 12;  // the emoji's first unit
constexpr int kAfter = 14;   // just after its second unit

// True only if every line converts to the encoding. The bytes and the bad-unit index are not used.
bool Encodes(const EditorFixture& f, TextEncoding encoding) {
    for (const std::u16string& line : f.Lines()) {
        std::string bytes;
        std::size_t bad = 0;
        if (!qel::TryEncodeText(line, encoding, bytes, bad)) return false;
    }
    return true;
}

TEST(EditorSurrogatePair, LeftAndRightStepOverThePairWhole) {
    EditorFixture f({kLine});
    f.Caret(0, kBefore);
    f.editor.KeyDown(EditorKey::Right);
    EXPECT_EQ(f.editor.CaretColumn, kAfter);
    f.editor.KeyDown(EditorKey::Left);
    EXPECT_EQ(f.editor.CaretColumn, kBefore);
    // Shift+Right selects exactly the pair. The next steps go 14 to 15, back to 14, then back to
    // 12.
    f.editor.KeyDown(EditorKey::Right, {true, false, false});
    EXPECT_EQ(f.editor.SelectedText(), kEmoji);
    f.editor.KeyDown(EditorKey::Right, {true, false, false});
    f.editor.KeyDown(EditorKey::Left, {true, false, false});
    f.editor.KeyDown(EditorKey::Left, {true, false, false});
    EXPECT_EQ(f.editor.CaretColumn, kBefore);
}

struct DeleteCase {
    const char* name;
    TextEncoding encoding;
    EditorKey key;
    int column;
};

TEST(EditorSurrogatePair, BackspaceAndDeleteRemoveThePairWholeAndUndoPutsItBack) {
    // The Chinese character is column 0 and the pair is columns 1 to 2, so Backspace from 3 and
    // Delete from 1 each reach the pair.
    const std::u16string gbkLine = u"\u4E2D" + kEmoji + u"x";
    const DeleteCase cases[] = {
        {"backspace, UTF-8", TextEncoding::Utf8, EditorKey::Backspace, kAfter},
        {"delete, UTF-8", TextEncoding::Utf8, EditorKey::Delete, kBefore},
        {"backspace, GBK", TextEncoding::Gbk, EditorKey::Backspace, 3},
        {"delete, GBK", TextEncoding::Gbk, EditorKey::Delete, 1},
    };
    for (const DeleteCase& c : cases) {
        const std::u16string line = c.encoding == TextEncoding::Gbk ? gbkLine : kLine;
        EditorFixture f({line});
        f.Caret(0, c.column);
        f.editor.KeyDown(c.key);
        std::u16string without = line;
        // Removes both units of the pair at the emoji's position.
        without.erase(line.find(kEmoji), 2);
        EXPECT_EQ(f.Lines(), Lines{without}) << c.name;
        // The encoding check passes only if no lone half of the pair was left behind.
        EXPECT_TRUE(Encodes(f, c.encoding)) << c.name;
        f.editor.Undo();
        EXPECT_EQ(f.Lines(), Lines{line}) << c.name;
    }
}

TEST(EditorSurrogatePair, TypingWhereTheCaretWasSetInsideThePairKeepsItWhole) {
    EditorFixture f({kLine});
    f.editor.CaretLine = 0;
    // Column 13 lies between the pair's units. RefreshCaretLine moves it back to 12, before the
    // pair.
    f.editor.CaretColumn = kBefore + 1;  // as a caller might set it
    f.editor.RefreshCaretLine();
    EXPECT_EQ(f.editor.CaretColumn, kBefore);
    f.editor.TypeCharacter(u'Q');
    EXPECT_EQ(f.Lines(), Lines{u"x=1 ; emoji Q" + kEmoji + u" here"});
    EXPECT_TRUE(Encodes(f, TextEncoding::Utf8));
    // Typing right after the emoji, then saving, works as well.
    f.Caret(0, kAfter + 1);
    f.editor.TypeText(u"ab");
    EXPECT_EQ(f.Lines(), Lines{u"x=1 ; emoji Q" + kEmoji + u"ab here"});
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("qel_surrogate_" + std::to_string(std::random_device{}()) + ".QEL");
    std::string error;
    ASSERT_TRUE(qel::WriteSourceFile(path, f.document, TextEncoding::Utf8, error)) << error;
    qel::Document read;
    TextEncoding encoding = TextEncoding::Gbk;
    ASSERT_TRUE(qel::ReadSourceFile(path, read, encoding, error)) << error;
    std::filesystem::remove(path);
    EXPECT_EQ(read.Lines, f.document.Lines);
}

TEST(EditorSurrogatePair, ATypedPairIsOneEditAndAHalfIsDropped) {
    EditorFixture f({u"ab"});
    f.Caret(0, 1);
    f.editor.TypeText(kEmoji);
    EXPECT_EQ(f.Lines(), Lines{u"a" + kEmoji + u"b"});
    // The caret lands after the pair: 1 + 2 = 3. The whole pair is one undo step.
    EXPECT_EQ(f.editor.CaretColumn, 3);
    EXPECT_EQ(f.editor.History.StepCount(), 1u);
    // A high unit then a low unit, each typed on its own, leave the text unchanged.
    f.editor.TypeText(kEmoji.substr(0, 1));
    f.editor.TypeCharacter(kEmoji[1]);
    EXPECT_EQ(f.Lines(), Lines{u"a" + kEmoji + u"b"});
    f.editor.Undo();
    EXPECT_EQ(f.Lines(), Lines{u"ab"});
}

TEST(EditorSurrogatePair, NoClickLandsInsideThePair) {
    EditorFixture f({kLine + kEmoji});
    int seen = 0;
    // Clicks each pixel across 320 pixels from the margin. Column kBefore + 1 (13) is inside the
    // first pair, and kLine.size() + 1 (20) is inside the second, which starts at 19.
    for (int x = f.editor.MarginWidth(); x < f.editor.MarginWidth() + 40 * 8; ++x) {
        f.editor.MouseDown(x, 1);
        const int column = f.editor.CaretColumn;
        EXPECT_NE(column, kBefore + 1) << x;
        EXPECT_NE(column, kLine.size() + 1) << x;
        if (column == kAfter) ++seen;
    }
    EXPECT_GT(seen, 0);
    // Moving up or down keeps the wanted x, which may lie over the middle of the pair.
    EditorFixture g({kLine, u"0123456789012345678"});
    g.Caret(1, kBefore + 1);
    g.editor.KeyDown(EditorKey::Up);
    EXPECT_TRUE(g.editor.CaretColumn == kBefore || g.editor.CaretColumn == kAfter)
        << g.editor.CaretColumn;
}

TEST(EditorSurrogatePair, ASelectionEndSetInsideThePairTakesInTheWholePair) {
    EditorFixture f({kLine});
    // With both ends at 13, ClampPositions moves the start back to 12 and the end on to 14, so the
    // whole pair is selected.
    f.Select(0, kBefore + 1, 0, kBefore + 1);
    f.editor.ClampPositions();
    EXPECT_EQ(f.editor.SelectionStartColumn, kBefore);
    EXPECT_EQ(f.editor.SelectionEndColumn, kAfter);
    f.editor.DeleteSelection();
    EXPECT_EQ(f.Lines(), Lines{u"x=1 ; emoji  here"});
}

}  // namespace
