// Editing in the middle of a large document: typing, Enter and Backspace must cost work
// in proportion to the line, not to the file.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/document.h"
#include "editor/editor.h"

namespace {

constexpr int kLines = 65535;

struct Setup {
    Setup() : editor(document, &view) {
        std::vector<std::u16string> lines;
        lines.reserve(kLines);
        for (int i = 0; i < kLines; ++i) lines.push_back(u"\tA = R0 + 1 , B = #12H ; comment");
        document.SetLines(std::move(lines));
        editor.CharWidth = 8;
        editor.LineHeight = 16;
        editor.RefreshLayout(800, 600);
        editor.ResetEditor();
        editor.CaretLine = kLines / 2;
        editor.CaretColumn = 10;
        editor.ShowCaretLine();
        editor.CaretColumn = 10;
        editor.CaretFromColumn();
    }
    // Keeps the history from growing without bound over millions of iterations.
    void TrimHistory(benchmark::State& state) {
        if (editor.History.StepCount() < 100000) return;
        state.PauseTiming();
        editor.History.Clear();
        state.ResumeTiming();
    }
    qel::Document document;
    qel::EditorView view;  // draws nothing: the model's own cost is what is measured
    qel::Editor editor;
};

void BM_TypeCharacter(benchmark::State& state) {
    Setup s;
    const std::u16string original = s.document[s.editor.CaretLine];
    int typed = 0;
    for (auto _ : state) {
        s.editor.TypeCharacter(u'x');
        if (++typed == 64) {
            state.PauseTiming();
            s.document.EditLine(s.editor.CaretLine) = original;
            s.editor.CaretColumn = 10;
            typed = 0;
            state.ResumeTiming();
        }
        s.TrimHistory(state);
    }
}
BENCHMARK(BM_TypeCharacter);

void BM_TypeThenBackspace(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        s.editor.KeyDown(qel::EditorKey::OtherKey);
        s.editor.TypeCharacter(u'x');
        s.editor.KeyDown(qel::EditorKey::Backspace);
        s.TrimHistory(state);
    }
}
BENCHMARK(BM_TypeThenBackspace);

void BM_EnterThenBackspace(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        s.editor.KeyDown(qel::EditorKey::Enter);
        s.editor.KeyDown(qel::EditorKey::Backspace);  // removes the indentation tab
        s.editor.KeyDown(qel::EditorKey::Backspace);  // joins the lines again
        s.TrimHistory(state);
    }
    state.counters["lines"] = s.document.Size();
}
BENCHMARK(BM_EnterThenBackspace);

void BM_BackspaceJoinThenEnter(benchmark::State& state) {
    Setup s;
    s.editor.CaretColumn = 0;
    for (auto _ : state) {
        s.editor.DeleteBackward();  // joins with the line above
        s.editor.BreakLine();       // and splits it again (carrying its leading tab)
        s.editor.CaretColumn = 0;
        s.editor.DeleteForward();  // drop the carried tab again
        s.TrimHistory(state);
    }
}
BENCHMARK(BM_BackspaceJoinThenEnter);

void BM_UndoTyping(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        s.editor.TypeCharacter(u'x');
        s.editor.Undo();
    }
}
BENCHMARK(BM_UndoTyping);

}  // namespace
