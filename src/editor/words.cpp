// Words for double-click selection: runs of letters, digits and "_", or runs of Chinese.
#include <algorithm>

#include "editor/editor.h"

namespace qel {

namespace {

enum class WordClass { None, Word, Chinese };

WordClass ClassOf(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
        c == u'_') {
        return WordClass::Word;
    }
    // CJK unified ideographs, extension A and the compatibility ideographs.
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
        (c >= 0xF900 && c <= 0xFAFF)) {
        return WordClass::Chinese;
    }
    return WordClass::None;
}

}  // namespace

void Editor::SelectWordAt(std::int32_t x, std::int32_t y) {
    MouseDown(x, y);
    const std::u16string& line = LineText(CaretLine);
    const auto size = static_cast<std::int32_t>(line.size());
    // The character right of the caret counts first, then the one left of it.
    std::int32_t at = CaretColumn;
    if (at >= size || ClassOf(line[static_cast<std::size_t>(at)]) == WordClass::None) --at;
    if (at < 0 || ClassOf(line[static_cast<std::size_t>(at)]) == WordClass::None) return;
    const WordClass kind = ClassOf(line[static_cast<std::size_t>(at)]);
    auto same = [&](std::int32_t i) { return ClassOf(line[static_cast<std::size_t>(i)]) == kind; };
    std::int32_t start = at, end = at + 1;
    while (start > 0 && same(start - 1)) --start;
    while (end < size && same(end)) ++end;
    AnchorLine = CaretLine;
    AnchorColumn = start;
    CaretColumn = end;
    SelectionActive = true;
    SelectionStartLine = SelectionEndLine = CaretLine;
    SelectionStartColumn = start;
    SelectionEndColumn = end;
    CaretFromColumn();
    Repaint();
}

}  // namespace qel
