// The IDE's open command on the largest source (65,535 lines), timed as the user sees it:
// from choosing the file to the first screen painted. The step includes reading and
// decoding the file, handing the lines to the editor, resetting the caret and scroll
// bars, the new caption and a synchronous paint of the whole main window. Once with an
// ASCII file and once with a GBK file whose comments are Chinese. Offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "bench_application.h"
#include "common/source_file.h"
#include "common/text.h"
#include "editor/qt/editor_widget.h"
#include "program_generator.h"

namespace {

constexpr int kLines = 65535;

// The main window with its file dialog answered by the benchmark.
class BenchForm : public qel::app::MainWindow {
  public:
    BenchForm() { SetRunDesktopUpdaters(false); }
    QString next_file;
    int errors = 0;

  protected:
    QString AskFileName(const QString&, bool, const QString&) override { return next_file; }
    qel::app::SaveChoice AskSaveChanges() override { return qel::app::SaveChoice::Discard; }
    void ShowMessage(const QString&, const QString&) override {}
    void ShowError(const QString&, const QString&) override { ++errors; }
};

// The generated 65,535-line program; with chinese, every comment line in Chinese.
std::string SourceBytes(bool chinese) {
    qelbench::GeneratorOptions options;
    options.statements = 30000;
    options.total_lines = kLines;
    std::u16string text = qel::FromUtf8(qelbench::GenerateProgram(options).qel);
    if (chinese) {
        std::u16string out;
        out.reserve(text.size());
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find(u"\r\n", start);
            if (end == std::u16string::npos) end = text.size();
            std::u16string_view line(text.data() + start, end - start);
            out += line.starts_with(u";") ? std::u16string_view(u"; 更新计数器, 标志和数据指针")
                                          : line;
            out += u"\r\n";
            start = end + 2;
        }
        text = std::move(out);
    }
    return qel::EncodeText(text, qel::TextEncoding::Gbk);
}

void OpenAndPaint(benchmark::State& state, bool chinese) {
    qelbench::BenchApplication("ide_bench");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("largest.QEL"));
    {
        std::ofstream out(std::filesystem::path(path.toStdString()), std::ios::binary);
        const std::string bytes = SourceBytes(chinese);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    BenchForm form;
    form.resize(1024, 768);
    form.Start({});
    form.show();
    QCoreApplication::processEvents();
    int paints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        form.NewFile();
        QCoreApplication::processEvents();
        form.next_file = path;
        const int before = form.Editor()->PaintCount();
        state.ResumeTiming();
        form.OpenFile();
        form.repaint();
        state.PauseTiming();
        paints += form.Editor()->PaintCount() - before;
        state.ResumeTiming();
    }
    if (form.errors != 0 || form.SourceDocument().Size() != kLines) {
        state.SkipWithError("the file did not open");
    } else if (paints < state.iterations()) {
        state.SkipWithError("the editor was not painted");
    }
    state.counters["lines"] = form.SourceDocument().Size();
}

void BM_OpenAndFirstPaintAscii(benchmark::State& state) {
    OpenAndPaint(state, false);
}
BENCHMARK(BM_OpenAndFirstPaintAscii)->Unit(benchmark::kMillisecond);

void BM_OpenAndFirstPaintChinese(benchmark::State& state) {
    OpenAndPaint(state, true);
}
BENCHMARK(BM_OpenAndFirstPaintChinese)->Unit(benchmark::kMillisecond);

}  // namespace
