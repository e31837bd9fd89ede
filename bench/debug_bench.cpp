// The debugger's speed as the user meets it, on the demo program (offscreen platform):
// - a step (单步) from the key to the repainted window, views and board included;
// - the instruction rate of a run with every view and the board open, against the engine's
//   own rate with the backwards-step log on, measured in the same iteration; the ratio is
//   the counter "ratio" (the goal is at least 0.9).
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "app/debug/debug_ui.h"
#include "app/main_window.h"
#include "bench_application.h"
#include "common/source_file.h"
#include "driver/driver.h"
#include "sim/machine.h"

namespace {

using qel::app::debug::Command;

class BenchForm : public qel::app::MainWindow {
  public:
    BenchForm() { SetRunDesktopUpdaters(false); }
    QString next_file;

  protected:
    QString AskFileName(const QString&, bool, const QString&) override { return next_file; }
    qel::app::SaveChoice AskSaveChanges() override { return qel::app::SaveChoice::Discard; }
    void ShowMessage(const QString&, const QString&) override {}
    void ShowError(const QString&, const QString&) override {}
};

// A main window showing a copy of the demo, debugging started and stopped on its first line.
struct DemoWindow {
    QTemporaryDir dir;
    BenchForm form;

    DemoWindow() {
        const QString path = dir.filePath(QStringLiteral("demo.QEL"));
        QFile::copy(QStringLiteral(QEL_SOURCE_DIR "/examples/demo.QEL"), path);
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        form.resize(1280, 800);
        form.show();
        form.next_file = path;
        form.OpenFile();
        Ui().Execute(Command::StepInto);
        WaitForStop();
    }
    qel::app::debug::DebugUi& Ui() { return *form.Debugger(); }
    void WaitForStop() {
        while (Ui().Controller().Running()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

void BM_StepToRepaint(benchmark::State& state) {
    qelbench::BenchApplication("debug_bench");
    DemoWindow window;
    QAction* step = window.Ui().Action(Command::StepInto);
    for (auto _ : state) {
        step->trigger();
        window.WaitForStop();
        window.form.grab();  // the whole window with its docks rendered: the step is seen
    }
}
BENCHMARK(BM_StepToRepaint)->Unit(benchmark::kMillisecond);

// One refresh of the views and the board while a program runs (30 of them a second), with
// the repaint it causes; the chip's memory changed before each, as in a run.
void BM_RefreshWhileRunning(benchmark::State& state) {
    qelbench::BenchApplication("debug_bench");
    DemoWindow window;
    auto& controller = window.Ui().Controller();
    int n = 0;
    for (auto _ : state) {
        for (int a = 0x30; a < 0x80; ++a)
            controller.Machine()->SetIram(static_cast<std::uint8_t>(a),
                                          static_cast<std::uint8_t>(n + a));
        ++n;
        emit controller.Refresh();
        window.form.grab();
    }
}
BENCHMARK(BM_RefreshWhileRunning)->Unit(benchmark::kMillisecond);

// Instructions per second of the bare engine running the demo with the backwards log on.
double EngineRate(const qel::Program& program, double seconds) {
    qel::sim::Machine machine;
    machine.SetHistory(true);
    machine.LoadProgram(program);
    QElapsedTimer clock;
    clock.start();
    std::uint64_t instructions = 0;
    while (clock.elapsed() < seconds * 1000) {
        qel::sim::RunLimits limits;
        limits.MaxCycles = machine.Cycles() + 200'000;
        machine.Run(limits);
        instructions = machine.Instructions();
    }
    return static_cast<double>(instructions) * 1000.0 / static_cast<double>(clock.elapsed());
}

void BM_RunRateWithViewsOpen(benchmark::State& state) {
    qelbench::BenchApplication("debug_bench");
    DemoWindow window;
    const qel::Program program = *window.Ui().Controller().Code();
    double ratio = 0, ide = 0, engine = 0, busy_share = 0;
    for (auto _ : state) {
        engine = EngineRate(program, 0.5);
        window.Ui().Execute(Command::StartOrContinue);
        auto& controller = window.Ui().Controller();
        const std::uint64_t start = controller.Session()->Instructions();
        const std::uint64_t busy = controller.BusyNanoseconds();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double elapsed = static_cast<double>(clock.elapsed());
        ide = static_cast<double>(controller.Session()->Instructions() - start) * 1000.0 / elapsed;
        window.Ui().Execute(Command::Pause);
        ratio = ide / engine;
        busy_share = static_cast<double>(controller.BusyNanoseconds() - busy) / (elapsed * 1e6);
    }
    state.counters["engine_ips"] = engine;
    state.counters["ide_ips"] = ide;
    state.counters["ratio"] = ratio;
    // The share of the wall time spent running the chip (the rest: the event loop, the
    // views' refresh).
    state.counters["busy"] = busy_share;
}
BENCHMARK(BM_RunRateWithViewsOpen)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
