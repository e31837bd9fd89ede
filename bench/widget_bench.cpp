// The editor widget's cost per keystroke (key event, model update, repaint of what changed)
// and of painting a whole window, on documents of growing size up to 65,535 lines. Typing
// must cost the same whatever the document's length. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>

#include <memory>
#include <utility>

#include "bench_application.h"
#include "common/document.h"
#include "common/text.h"
#include "editor/qt/editor_widget.h"

namespace {

struct Window {
    qel::Document document;
    std::unique_ptr<qel::EditorWidget> widget;

    explicit Window(int lineCount) {
        qelbench::BenchApplication("widget_bench");
        std::vector<std::u16string> lines;
        lines.reserve(static_cast<std::size_t>(lineCount));
        for (int i = 0; i < lineCount; ++i) {
            lines.push_back(u"\tA = R" + qel::Decimal(i % 8) + u" + 1, loop" + qel::Decimal(i) +
                            u"\t; step " + qel::Decimal(i));
        }
        document.SetLines(std::move(lines));
        widget = std::make_unique<qel::EditorWidget>(document);
        widget->resize(800, 600);
        widget->show();
        widget->activateWindow();
        widget->setFocus();
        QCoreApplication::processEvents();
        // The caret in the middle of the document, on screen.
        widget->Model().CaretLine = lineCount / 2;
        widget->Model().CaretColumn = 6;
        widget->ShowCaretLine();
        widget->Model().RefreshCaretLine();
        QCoreApplication::processEvents();
    }

    void Key(int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget.get(), &release);
        // Paints what the key asked to repaint.
        QCoreApplication::processEvents();
    }
};

// One iteration: type a character and take it back with Backspace, each painted.
void BM_KeystrokeToRepaint(benchmark::State& state) {
    Window window(static_cast<int>(state.range(0)));
    const int paintsBefore = window.widget->PaintCount();
    for (auto _ : state) {
        window.Key(Qt::Key_A, QStringLiteral("a"));
        window.Key(Qt::Key_Backspace, QStringLiteral("\b"));
    }
    state.SetItemsProcessed(2 * state.iterations());
    state.counters["paints_per_key"] =
        static_cast<double>(window.widget->PaintCount() - paintsBefore) /
        static_cast<double>(2 * state.iterations());
    state.counters["rows_last_paint"] =
        window.widget->LastPaintedLines().Last - window.widget->LastPaintedLines().First + 1;
}
BENCHMARK(BM_KeystrokeToRepaint)->Arg(100)->Arg(4096)->Arg(65535)->Unit(benchmark::kMicrosecond);

// Moving the caret down a line and back (caret-line background moves, two rows repainted).
void BM_CaretLineStep(benchmark::State& state) {
    Window window(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        window.Key(Qt::Key_Down, QString());
        window.Key(Qt::Key_Up, QString());
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_CaretLineStep)->Arg(100)->Arg(65535)->Unit(benchmark::kMicrosecond);

// A full paint of the window (margin, every visible row, comments).
void BM_FullWindowPaint(benchmark::State& state) {
    Window window(static_cast<int>(state.range(0)));
    for (auto _ : state) window.widget->viewport()->repaint();
    state.counters["rows"] =
        window.widget->LastPaintedLines().Last - window.widget->LastPaintedLines().First + 1;
}
BENCHMARK(BM_FullWindowPaint)->Arg(100)->Arg(65535)->Unit(benchmark::kMicrosecond);

// Page down through the document: scroll, move the picture, paint the uncovered rows.
void BM_PageDown(benchmark::State& state) {
    Window window(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        window.Key(Qt::Key_PageDown, QString());
        if (window.widget->Model().CaretLine >= window.widget->Model().LineCount() - 1) {
            state.PauseTiming();
            window.Key(Qt::Key_Home, QString());
            window.widget->Model().KeyDown(qel::EditorKey::Home, {false, true, false});
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_PageDown)->Arg(65535)->Unit(benchmark::kMicrosecond);

// Problems while typing: from the keystroke that makes an error to its marks on screen
// (the pause the check waits for, the compile of the whole text on the worker thread, the
// result applied and painted). The keystroke's own time stays that of BM_KeystrokeToRepaint.
void BM_LiveCheckDelay(benchmark::State& state) {
    Window window(static_cast<int>(state.range(0)));
    qel::EditorWidget& widget = *window.widget;
    auto waitForCheck = [&](int applied) {
        while (widget.ChecksApplied() == applied) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
    };
    waitForCheck(0);
    for (auto _ : state) {
        // "?" makes the line an error, Backspace mends it: each waits for its marks.
        for (auto [key, text] : {std::pair{Qt::Key_Question, QStringLiteral("?")},
                                 std::pair{Qt::Key_Backspace, QStringLiteral("\b")}}) {
            const int applied = widget.ChecksApplied();
            window.Key(key, text);
            waitForCheck(applied);
        }
    }
    state.SetItemsProcessed(2 * state.iterations());
    state.counters["problems"] = static_cast<double>(widget.Problems().size());
}
BENCHMARK(BM_LiveCheckDelay)->Arg(4096)->Arg(65535)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
