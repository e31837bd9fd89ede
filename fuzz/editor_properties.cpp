// The editor session property: the bytes as a stream of editing operations on the editor
// model, checked after each one and undone and redone at the end.
#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

#include "common/document.h"
#include "common/source_file.h"
#include "common/text.h"
#include "editor/editor.h"
#include "properties.h"
#include "property_support.h"

namespace qelfuzz {

namespace {

// A window with a clipboard of its own.
class ClipboardView : public qel::EditorView {
  public:
    // CopySelection writes here and PasteText reads from here, so copying and then pasting brings
    // back what was copied, and operation 9 sets the clipboard straight from the input.
    std::u16string ClipboardText() override { return Clipboard; }
    void SetClipboardText(std::u16string_view text) override { Clipboard = text; }

    std::u16string Clipboard;
};

using Lines = std::vector<std::u16string>;

Lines DocumentLines(const qel::Document& d) {
    return Lines(d.Lines.begin(), d.Lines.end());
}

// Joins the lines with a literal backslash and n, so {"ab", "c"} is shown as "ab\nc", and each
// report stays on one line.
std::string Describe(const Lines& lines) {
    std::u16string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += u"\\n";
        joined += lines[i];
    }
    return "\"" + Printable(qel::ToUtf8(joined)) + "\"";
}

// Returns the first rule that fails, or an empty string: at least one line, the caret inside the
// document (its column may equal the line's length), the selection normalised even when inactive,
// a non-empty selection inside the document only while it is trusted, the history position not
// past its steps, TopLine from 0 to the line count and LeftColumn from 0 to 1024.
std::string Invariants(const qel::Editor& e, const qel::Document& d, bool selection_trusted) {
    if (d.Lines.empty()) return "the document has no line";
    const std::int32_t count = d.Size();
    // This is called only on lines already checked to be in range: the caret line is tested before
    // the caret column, and in the selection test || tries the line before it reaches length.
    auto length = [&](std::int32_t line) { return static_cast<std::int32_t>(d[line].size()); };
    if (e.CaretLine < 0 || e.CaretLine >= count) {
        return "caret line " + std::to_string(e.CaretLine) + " outside the " +
               std::to_string(count) + " lines";
    }
    if (e.CaretColumn < 0 || e.CaretColumn > length(e.CaretLine)) {
        return "caret column " + std::to_string(e.CaretColumn) + " outside line " +
               std::to_string(e.CaretLine) + " of length " + std::to_string(length(e.CaretLine));
    }
    if (e.SelectionStartLine > e.SelectionEndLine ||
        (e.SelectionStartLine == e.SelectionEndLine &&
         e.SelectionStartColumn > e.SelectionEndColumn)) {
        return "selection not normalised";
    }
    // A collapsed selection selects nothing wherever it lies, active or not: a Shift+arrow
    // step or a click that ends where it began leaves one behind, later edits may move the
    // text under it, and the first drag after a click activates it as it is.
    const bool selects_something = e.SelectionStartLine != e.SelectionEndLine ||
                                   e.SelectionStartColumn != e.SelectionEndColumn;
    if (selection_trusted && selects_something) {
        for (auto [line, column] : {std::pair{e.SelectionStartLine, e.SelectionStartColumn},
                                    std::pair{e.SelectionEndLine, e.SelectionEndColumn}}) {
            if (line < 0 || line >= count || column < 0 || column > length(line)) {
                return "selection end (" + std::to_string(line) + ", " + std::to_string(column) +
                       ") outside the document";
            }
        }
    }
    if (e.History.Position() > e.History.StepCount()) {
        return "history position " + std::to_string(e.History.Position()) + " past its " +
               std::to_string(e.History.StepCount()) + " steps";
    }
    if (e.TopLine < 0 || e.TopLine > count) return "top line outside the document";
    if (e.LeftColumn < 0 || e.LeftColumn > 1024) return "left column outside its range";
    return {};
}

constexpr int kMaxOperations = 4000;

}  // namespace

namespace {

// One trace line: the caret, the selection and whether it is active, the anchor, the top line, the
// history position over its step count, and the text.
std::string State(const qel::Editor& e, const qel::Document& d) {
    std::string s =
        "caret (" + std::to_string(e.CaretLine) + ", " + std::to_string(e.CaretColumn) +
        ") selection " + std::to_string(e.SelectionActive) + " (" +
        std::to_string(e.SelectionStartLine) + ", " + std::to_string(e.SelectionStartColumn) +
        ")-(" + std::to_string(e.SelectionEndLine) + ", " + std::to_string(e.SelectionEndColumn) +
        ") anchor (" + std::to_string(e.AnchorLine) + ", " + std::to_string(e.AnchorColumn) +
        ") top " + std::to_string(e.TopLine) + " undo " + std::to_string(e.History.Position()) +
        "/" + std::to_string(e.History.StepCount()) + " text ";
    return s + Describe(DocumentLines(d));
}

// Declared ahead so that the two public entry points below can share it.
std::string RunEditorSession(std::string_view data, std::string* trace);

}  // namespace

std::string CheckEditorSession(std::string_view data) {
    return RunEditorSession(data, nullptr);
}

// Returns the trace of every operation followed by a verdict line, for replaying one input by
// hand.
std::string TraceEditorSession(std::string_view data) {
    std::string trace;
    std::string broken = RunEditorSession(data, &trace);
    return trace + (broken.empty() ? "all properties held\n" : "broken: " + broken + "\n");
}

namespace {

// The first input bytes give the starting text, which is set before ResetEditor as in operation
// 24; then each byte chooses an operation, and its operands come from the bytes that follow.
std::string RunEditorSession(std::string_view data, std::string* trace) {
    Reader in(data);
    qel::Document document;
    ClipboardView view;
    qel::Editor e(document, &view);
    document.SetLines(qel::SplitSourceLines(in.Text(64)));
    e.CharWidth = 8;
    e.LineHeight = 16;
    e.RefreshLayout(640, 320);
    e.ResetEditor();

    // texts[k]: the text when the history position was last k, where known; undoing or
    // redoing back to k must give it again.
    std::vector<std::optional<Lines>> texts{DocumentLines(document)};
    // Whether Invariants checks the selection's ends; it stays as it was through operations that
    // neither change the selection nor may leave it dangling.
    bool selection_trusted = true;
    std::string last = "start";

    // The session ends after 4,000 operations or when the input runs out, whichever comes first.
    for (int step = 0; step < kMaxOperations && !in.AtEnd(); ++step) {
        const std::size_t count_before = e.History.Position();
        const Lines before = DocumentLines(document);
        const auto selection_before =
            std::tuple{e.SelectionActive, e.SelectionStartLine, e.SelectionStartColumn,
                       e.SelectionEndLine, e.SelectionEndColumn};
        enum class Effect { Edit, WholeDocument, Redo, Reset } effect = Effect::Edit;
        bool selection_may_dangle = false;
        // Values 0 to 2 all type a character, so typing is chosen about three times as often as
        // any single other operation; 25 falls to the default case.
        const unsigned op = in.Byte() % 26;
        last = "operation " + std::to_string(op) + " at step " + std::to_string(step);
        switch (op) {
            case 0:
            case 1:
            case 2:
                e.TypeCharacter(in.Character());
                break;
            case 3:
                e.InsertChar(in.Character());
                break;
            case 4:
                e.BreakLine();
                break;
            case 5:
                e.DeleteForward(in.Byte() & 1);
                break;
            case 6:
                e.DeleteBackward();
                break;
            case 7:
                e.DeleteSelection();
                break;
            case 8:
                e.CopySelection();
                break;
            case 9:
                view.Clipboard = in.Text(40);
                e.PasteText();
                break;
            case 10:
                e.PasteText();
                break;
            case 11:
                e.Undo();
                // Undo brings back old text but may leave the selection where it was, now over
                // different text.
                selection_may_dangle = true;
                break;
            case 12:
                e.SelectAll();
                break;
            // The second byte picks one of six commands, 5 giving LeadingSpaceToTab; each must add
            // at most one history step.
            case 13: {
                effect = Effect::WholeDocument;
                selection_may_dangle = true;
                switch (in.Byte() % 6) {
                    case 0:
                        e.UpperCaseAll();
                        break;
                    case 1:
                        e.LowerCaseAll();
                        break;
                    case 2:
                        e.TrimTrailingBlanks();
                        break;
                    case 3:
                        e.SpacesToTabs();
                        break;
                    case 4:
                        e.TabsToSpaces();
                        break;
                    default:
                        e.LeadingSpaceToTab();
                        break;
                }
                break;
            }
            case 14:
            case 15: {
                static constexpr qel::EditorKey kKeys[] = {
                    qel::EditorKey::None,   qel::EditorKey::Backspace, qel::EditorKey::Enter,
                    qel::EditorKey::PageUp, qel::EditorKey::PageDown,  qel::EditorKey::End,
                    qel::EditorKey::Home,   qel::EditorKey::Left,      qel::EditorKey::Up,
                    qel::EditorKey::Right,  qel::EditorKey::Down,      qel::EditorKey::Insert,
                    qel::EditorKey::Delete, qel::EditorKey::OtherKey,  qel::EditorKey::Tab,
                    qel::EditorKey::Y,      qel::EditorKey::Z};
                // Seventeen keys, so a byte of 17 picks None again.
                qel::EditorKey key = kKeys[in.Byte() % std::size(kKeys)];
                unsigned m = in.Byte();
                // The three low bits of m fill the three modifier flags in the order of their
                // fields.
                qel::KeyModifiers modifiers{(m & 1) != 0, (m & 2) != 0, (m & 4) != 0};
                // Alt+Backspace undoes; Ctrl+Z undoes and Ctrl+Y, Ctrl+Shift+Z redo.
                if (modifiers.Alt) selection_may_dangle = true;
                // Ctrl+Z is marked Redo as well, but that mark is read only when the position
                // grows, so an undo by Ctrl+Z still goes to the undo branch below.
                if (modifiers.Ctrl && (key == qel::EditorKey::Y || key == qel::EditorKey::Z)) {
                    effect = Effect::Redo;
                    selection_may_dangle = true;
                }
                e.KeyDown(key, modifiers);
                break;
            }
            case 16: {
                // Coordinates reach far outside the window, negative ones included, so hit testing
                // must clamp.
                const std::int32_t x = in.Range(-2000, 4000), y = in.Range(-2000, 4000);
                // A click, a Shift+click or a double-click.
                const unsigned how = in.Byte() % 3;
                if (how == 2) {
                    e.SelectWordAt(x, y);
                } else {
                    e.MouseDown(x, y, how == 1);
                }
                break;
            }
            case 17:
                e.MouseDrag(in.Range(-32768, 32767), in.Range(-32768, 32767));
                break;
            case 18:
                e.MouseUp();
                break;
            case 19:
                // From -3 to 3 notches of 120; zero, a wheel event with no movement, is included.
                e.MouseWheel(in.Range(-3, 3) * 120);
                break;
            case 20:
                e.Scroll(qel::ScrollAxis::Vertical, static_cast<qel::ScrollRequest>(in.Small(8)),
                         in.Range(-100, 5000));
                break;
            case 21:
                e.Scroll(qel::ScrollAxis::Horizontal, static_cast<qel::ScrollRequest>(in.Small(8)),
                         in.Range(-100, 2000));
                break;
            case 22: {
                // The window's font or size changed (and with it the cell width).
                const unsigned width = in.Byte();
                // Wide characters make short lines wider than 32767 pixels.
                e.CharWidth = static_cast<std::int32_t>(width % 21) * (width >= 0x80 ? 97 : 1);
                e.LineHeight = in.Small(40);
                e.TabWidth = in.Small(16);
                e.RefreshLayout(in.Range(0, 3000), in.Range(0, 3000));
                break;
            }
            case 23: {
                // The search or the go-to-line box places the caret (and maybe a
                // selection) directly, then asks the editor to show it.
                e.CaretLine = in.Range(-3, 200);
                e.CaretColumn = in.Range(-3, 200);
                if (in.Byte() & 1) {
                    e.SelectionActive = true;
                    e.SelectionStartLine = in.Range(-3, 200);
                    e.SelectionStartColumn = in.Range(-3, 200);
                    e.SelectionEndLine = in.Range(-3, 200);
                    e.SelectionEndColumn = in.Range(-3, 200);
                    // The caller's selection may lie anywhere; clamping puts it right.
                    e.ClampPositions();
                }
                if (in.Byte() & 1) {
                    e.RefreshCaretLine();
                } else {
                    e.ShowCaretLine();
                }
                break;
            }
            case 24:
                // New or open: the document is replaced.
                document.SetLines(qel::SplitSourceLines(in.Text(64)));
                e.ResetEditor();
                effect = Effect::Reset;
                break;
            default:
                // A byte of 25 redoes if the next byte is odd, otherwise it clears the history,
                // which counts as a reset.
                if (in.Byte() & 1) {
                    e.Redo();
                    effect = Effect::Redo;
                    selection_may_dangle = true;
                    break;
                }
                e.History.Clear();
                effect = Effect::Reset;
                break;
        }

        const auto selection_after =
            std::tuple{e.SelectionActive, e.SelectionStartLine, e.SelectionStartColumn,
                       e.SelectionEndLine, e.SelectionEndColumn};
        // A selection the operation set itself must lie in the document. Undo and the
        // whole-document commands leave the selection as it was while the text changes
        // under it; painting and the next operation clamp it.
        if (selection_after != selection_before) {
            // A selection that the operation changed is one it set itself, so it must lie inside
            // the document.
            selection_trusted = true;
        } else if (selection_may_dangle) {
            selection_trusted = false;
        }
        // An inactive selection at (0, 0) is always inside the document, since the document has at
        // least one line.
        if (selection_after == std::tuple{0, 0, 0, 0, 0}) selection_trusted = true;

        if (trace) *trace += last + ": " + State(e, document) + "\n";
        std::string broken = Invariants(e, document, selection_trusted);
        if (!broken.empty()) return last + ": " + broken;

        Lines after = DocumentLines(document);
        const std::size_t count_after = e.History.Position();
        // Compares the history position before and after: a reset must empty the history, a redo
        // must advance one step to a known text, an edit drops the redo side, an undo must give
        // back a known text, and an unchanged position must leave the text unchanged.
        if (effect == Effect::Reset) {
            if (count_after != 0 || e.History.StepCount() != 0) {
                return last + ": history not empty after a reset";
            }
            texts.assign(1, after);
        } else if (count_after > count_before && effect == Effect::Redo) {
            // A redo from 2 must land on 3, and if texts[3] is known, the text must equal it.
            if (count_after != count_before + 1) return last + ": redo took more than one step";
            if (texts[count_after] && *texts[count_after] != after) {
                return last + ": redo gives " + Describe(after) + " instead of " +
                       Describe(*texts[count_after]);
            }
            texts[count_after] = after;
        } else if (count_after > count_before) {
            if (effect == Effect::WholeDocument && count_after != count_before + 1) {
                return last + ": a whole-document command took more than one step";
            }
            // New edits drop the redo side.
            texts.resize(count_after + 1);
            // An edit that took the position from 3 to 5 leaves texts[4] unknown, since the text
            // in between was never seen.
            for (std::size_t k = count_before + 1; k < count_after; ++k) texts[k].reset();
            texts.back() = after;
        } else if (count_after < count_before) {
            if (texts[count_after] && *texts[count_after] != after) {
                return last + ": undo gives " + Describe(after) + " instead of " +
                       Describe(*texts[count_after]);
            }
            texts[count_after] = after;
        } else if (after != before) {
            return last + ": the text changed without an undo record: " + Describe(before) +
                   " became " + Describe(after);
        }
        // Catches a history that grew or shrank in a way the position did not show: after undoing
        // from 3 to 2 out of 3 steps, texts must still hold 4 entries.
        if (texts.size() != e.History.StepCount() + 1) {
            return last + ": " + std::to_string(e.History.StepCount()) + " history steps where " +
                   std::to_string(texts.size() - 1) + " were made";
        }
    }

    // Undo everything that is left, then redo it all: each step gives back its text.
    auto step = [&](bool undo) -> std::string {
        const std::size_t count_before = e.History.Position();
        undo ? e.Undo() : e.Redo();
        const std::size_t count_after = e.History.Position();
        if (count_after != (undo ? count_before - 1 : count_before + 1)) {
            return "final undo or redo did not take exactly one step";
        }
        // The selection is not checked here, since undo and redo may leave it dangling.
        std::string broken = Invariants(e, document, false);
        if (!broken.empty()) return "final undo or redo: " + broken;
        const Lines after = DocumentLines(document);
        const auto& expected = texts[count_after];
        if (expected && *expected != after) {
            return "final undo or redo to " + std::to_string(count_after) + " gives " +
                   Describe(after) + " instead of " + Describe(*expected);
        }
        return {};
    };
    // Undoing to the start and then redoing to the end visits every position, and each text
    // recorded on the way must come back exactly.
    while (e.History.CanUndo()) {
        if (std::string broken = step(true); !broken.empty()) return broken;
    }
    while (e.History.CanRedo()) {
        if (std::string broken = step(false); !broken.empty()) return broken;
    }
    return {};
}

}  // namespace

}  // namespace qelfuzz
