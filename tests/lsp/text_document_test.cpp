// The document as the client sends it: lines as the protocol counts them, positions in
// UTF-16 units or UTF-8 bytes, and edits that replace a range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "lsp/text_document.h"

namespace {

using qel::lsp::CharacterOf;
using qel::lsp::ColumnOf;
using qel::lsp::PositionEncoding;
using qel::lsp::SplitLines;
using qel::lsp::TextDocument;
using Lines = std::vector<std::u16string>;

TEST(LspTextDocument, LinesEndAtCrLfCrAndLf) {
    EXPECT_EQ(SplitLines(u""), (Lines{u""}));
    EXPECT_EQ(SplitLines(u"a\r\nb\rc\nd"), (Lines{u"a", u"b", u"c", u"d"}));
    EXPECT_EQ(SplitLines(u"a\n"), (Lines{u"a", u""}));
    EXPECT_EQ(SplitLines(u"\r\r\n"), (Lines{u"", u"", u""}));
}

TEST(LspTextDocument, ColumnsInBothEncodings) {
    // "a", a Chinese character (3 bytes, 1 unit), an emoji (4 bytes, 2 units), "b".
    const std::u16string line = u"a计😀b";
    const struct {
        std::int32_t column;
        std::int64_t utf8;
    } places[] = {{0, 0}, {1, 1}, {2, 4}, {4, 8}, {5, 9}};
    for (const auto& p : places) {
        EXPECT_EQ(CharacterOf(line, p.column, PositionEncoding::Utf8), p.utf8);
        EXPECT_EQ(ColumnOf(line, p.utf8, PositionEncoding::Utf8), p.column);
        EXPECT_EQ(CharacterOf(line, p.column, PositionEncoding::Utf16), p.column);
        EXPECT_EQ(ColumnOf(line, p.column, PositionEncoding::Utf16), p.column);
    }
    // Inside a character: its start. Past the end: the end.
    EXPECT_EQ(ColumnOf(line, 2, PositionEncoding::Utf8), 1);
    EXPECT_EQ(ColumnOf(line, 6, PositionEncoding::Utf8), 2);
    EXPECT_EQ(ColumnOf(line, 3, PositionEncoding::Utf16), 2);
    EXPECT_EQ(ColumnOf(line, 99, PositionEncoding::Utf8), 5);
    EXPECT_EQ(ColumnOf(line, -4, PositionEncoding::Utf16), 0);
}

TEST(LspTextDocument, EditsReplaceRanges) {
    const struct {
        qel::lsp::TextPosition from, to;
        std::u16string text;
        Lines after;
    } edits[] = {
        {{0, 1}, {0, 2}, u"X", {u"aXc", u"def", u"g"}},
        {{0, 3}, {1, 0}, u"", {u"abcdef", u"g"}},
        {{1, 2}, {0, 1}, u"-", {u"a-f", u"g"}},  // the range given backwards
        {{2, 0}, {2, 1}, u"1\r\n2\n", {u"abc", u"def", u"1", u"2", u""}},
        {{0, 0}, {9, 9}, u"", {u""}},  // past the end: to the end
        {{1, 99}, {1, 99}, u"!", {u"abc", u"def!", u"g"}},
    };
    for (const auto& e : edits) {
        TextDocument document(u"abc\ndef\ng");
        document.Replace(e.from, e.to, e.text);
        EXPECT_EQ(document.Lines(), e.after) << qel::ToUtf8(e.text);
    }
    TextDocument document(u"x\ny");
    EXPECT_EQ(document.Place(5, 0, PositionEncoding::Utf16), (qel::lsp::TextPosition{1, 1}));
    EXPECT_EQ(document.Place(-1, 3, PositionEncoding::Utf16), (qel::lsp::TextPosition{0, 0}));
}

}  // namespace
