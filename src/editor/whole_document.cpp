// The whole-document commands of the Tools menu. They change every line in place, are not
// recorded for undo and leave UndoCount (the modified indicator) as it is.
#include <algorithm>

#include "editor/editor.h"

namespace qel {

namespace {

template <typename Change>
void ForEachLine(Document& document, Change change) {
    for (std::size_t k = 1; k < document.SourceLines.size(); ++k) change(document.SourceLines[k]);
}

}  // namespace

void Editor::ClampCaretToLine() {
    CaretLine = std::clamp(CaretLine, 0, LineCount() - 1);
    const std::int32_t length = static_cast<std::int32_t>(LineText(CaretLine).size());
    if (CaretColumn > length || CaretColumn < 0) {
        CaretColumn = std::clamp(CaretColumn, 0, length);
        CaretFromColumn();
    }
}

void Editor::UpperCaseAll() {
    ForEachLine(*Doc, [](std::u16string& line) {
        for (char16_t& c : line) {
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        }
    });
    RepaintWholeWindow();
}

void Editor::LowerCaseAll() {
    ForEachLine(*Doc, [](std::u16string& line) {
        for (char16_t& c : line) {
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        }
    });
    RepaintWholeWindow();
}

void Editor::TrimTrailingBlanks() {
    ForEachLine(*Doc, [](std::u16string& line) {
        // Spaces first, then tabs: "x \t" keeps its space, "x\t " loses both.
        while (!line.empty() && line.back() == u' ') line.pop_back();
        while (!line.empty() && line.back() == u'\t') line.pop_back();
    });
    RepaintWholeWindow();
    ClampCaretToLine();
}

void Editor::SpacesToTabs() {
    ForEachLine(*Doc,
                [](std::u16string& line) { std::replace(line.begin(), line.end(), u' ', u'\t'); });
    RepaintWholeWindow();
    ClampCaretToLine();
}

void Editor::TabsToSpaces() {
    ForEachLine(*Doc,
                [](std::u16string& line) { std::replace(line.begin(), line.end(), u'\t', u' '); });
    RepaintWholeWindow();
    ClampCaretToLine();
}

void Editor::LeadingSpaceToTab() {
    ForEachLine(*Doc, [](std::u16string& line) {
        if (!line.empty() && line.front() == u' ') line.front() = u'\t';
    });
    RepaintWholeWindow();
    ClampCaretToLine();
}

}  // namespace qel
