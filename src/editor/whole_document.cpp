// The whole-document commands of the Tools menu. Each changes the lines in place and records
// every changed line (its old text taken out, its new text put in) as one history step.
#include <algorithm>

#include "editor/editor.h"

namespace qel {

namespace {

// Applies `change` to a copy of every line; a line that comes out different is recorded
// and replaced, all in one history step.
template <typename Change>
void ForEachLine(Editor& editor, Change change) {
    UndoHistory::Group group(editor.History);
    Document& document = *editor.Doc;
    std::u16string changed;
    for (std::int32_t line = 0; line < document.Size(); ++line) {
        changed = document[line];
        change(changed);
        if (changed == document[line]) continue;
        editor.RecordEdit(EditKind::Deleted, line, 0, document[line]);
        editor.RecordEdit(EditKind::Inserted, line, 0, changed);
        document.EditLine(line).swap(changed);
    }
}

// Applies `change` to the selected part of each line the selection touches, recorded as
// in ForEachLine.
template <typename Change>
void ForSelection(Editor& editor, Change change) {
    UndoHistory::Group group(editor.History);
    auto& lines = editor.Doc->Lines;
    const auto count = static_cast<std::int32_t>(lines.size());
    const std::int32_t first = std::clamp(editor.SelectionStartLine, 0, count - 1);
    const std::int32_t last = std::clamp(editor.SelectionEndLine, first, count - 1);
    std::u16string changed;
    for (std::int32_t line = first; line <= last; ++line) {
        std::u16string& text = lines[static_cast<std::size_t>(line)];
        const auto size = static_cast<std::int32_t>(text.size());
        const std::int32_t from = line == editor.SelectionStartLine
                                      ? std::clamp(editor.SelectionStartColumn, 0, size)
                                      : 0;
        const std::int32_t to = line == editor.SelectionEndLine
                                    ? std::clamp(editor.SelectionEndColumn, from, size)
                                    : size;
        changed = text;
        for (std::int32_t k = from; k < to; ++k) change(changed[static_cast<std::size_t>(k)]);
        if (changed == text) continue;
        editor.RecordEdit(EditKind::Deleted, line, 0, text);
        editor.RecordEdit(EditKind::Inserted, line, 0, changed);
        text.swap(changed);
    }
}

void ToUpper(char16_t& c) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
}

void ToLower(char16_t& c) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
}

}  // namespace

void Editor::UpperCase() {
    if (!SelectionActive) {
        UpperCaseAll();
        return;
    }
    ForSelection(*this, ToUpper);
    Repaint();
}

void Editor::LowerCase() {
    if (!SelectionActive) {
        LowerCaseAll();
        return;
    }
    ForSelection(*this, ToLower);
    Repaint();
}

void Editor::ClampCaretToLine() {
    CaretLine = std::clamp(CaretLine, 0, LineCount() - 1);
    const std::int32_t length = static_cast<std::int32_t>(LineText(CaretLine).size());
    if (CaretColumn > length || CaretColumn < 0) {
        CaretColumn = std::clamp(CaretColumn, 0, length);
        CaretFromColumn();
    }
}

void Editor::UpperCaseAll() {
    ForEachLine(*this, [](std::u16string& line) {
        for (char16_t& c : line) ToUpper(c);
    });
    Repaint();
}

void Editor::LowerCaseAll() {
    ForEachLine(*this, [](std::u16string& line) {
        for (char16_t& c : line) ToLower(c);
    });
    Repaint();
}

void Editor::TrimTrailingBlanks() {
    ForEachLine(*this, [](std::u16string& line) {
        // Spaces first, then tabs: "x \t" keeps its space, "x\t " loses both.
        while (!line.empty() && line.back() == u' ') line.pop_back();
        while (!line.empty() && line.back() == u'\t') line.pop_back();
    });
    Repaint();
    ClampCaretToLine();
}

void Editor::SpacesToTabs() {
    ForEachLine(*this,
                [](std::u16string& line) { std::replace(line.begin(), line.end(), u' ', u'\t'); });
    Repaint();
    ClampCaretToLine();
}

void Editor::TabsToSpaces() {
    ForEachLine(*this,
                [](std::u16string& line) { std::replace(line.begin(), line.end(), u'\t', u' '); });
    Repaint();
    ClampCaretToLine();
}

void Editor::LeadingSpaceToTab() {
    ForEachLine(*this, [](std::u16string& line) {
        if (!line.empty() && line.front() == u' ') line.front() = u'\t';
    });
    Repaint();
    ClampCaretToLine();
}

void Editor::TrimForSave() {
    TrimTrailingBlanks();
    ClampPositions();
}

}  // namespace qel
