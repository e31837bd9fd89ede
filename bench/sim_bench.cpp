// The simulator's speed on a three-level DJNZ loop of 6,300,202 instructions (12.6 million
// machine cycles): with the backwards log off (as qelsim runs) and on (as the debugger runs).
// sim_compare.sh times qelsim and s51 on the same program. The debug session's run at full
// speed (F5) goes the same way with the backwards log on and its call stack kept: on the demo
// (a call every 50,000 instructions) and on a loop that calls an empty subroutine (a call and a
// return every three instructions, the worst case for keeping the call stack).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/source_file.h"
#include "djnz_loop.h"
#include "driver/driver.h"
#include "sim/debug_session.h"
#include "sim/machine.h"

namespace {

void BM_DjnzLoop(benchmark::State& state) {
    qelbench::RunDjnzLoop(state, false, qelbench::LoopClock::Library);
}
void BM_DjnzLoopWithBackwardsLog(benchmark::State& state) {
    qelbench::RunDjnzLoop(state, true, qelbench::LoopClock::Library);
}

BENCHMARK(BM_DjnzLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DjnzLoopWithBackwardsLog)->Unit(benchmark::kMillisecond);

qel::Program DemoProgram() {
    qel::Document document;
    qel::TextEncoding encoding = qel::TextEncoding::Gbk;
    std::string error;
    const std::filesystem::path path = std::filesystem::path(QEL_SOURCE_DIR) / "examples/demo.QEL";
    if (!qel::ReadSourceFile(path, document, encoding, error)) return {};
    return qel::CompileDocument(document, path.u16string()).Code;
}

// One line a instruction: L: ACALL S; SJMP L; S: RET.
qel::Program CallLoopProgram() {
    qel::Program program;
    program.Lines = {{0, {0x11, 0x04}}, {2, {0x80, 0xFC}}, {4, {0x22}}};
    return program;
}

// Continue (no breakpoint) in the debugger's slices of 65,536 instructions.
void RunSession(benchmark::State& state, const qel::Program& program) {
    qel::sim::Machine m(qel::sim::Chip::I8052);
    qel::sim::DebugSession session(m);
    session.Load(program);
    constexpr std::uint64_t kInstructions = 4'000'000;
    std::uint64_t instructions = 0;
    for (auto _ : state) {
        session.Reset();
        session.Begin(qel::sim::StepKind::Continue);
        while (session.Instructions() < kInstructions) {
            if (session.Advance(1 << 16) != qel::sim::StepEnd::None) break;
        }
        session.Pause();
        benchmark::DoNotOptimize(session.Frames().size());
        instructions += session.Instructions();
    }
    qelbench::CountInstructions(state, static_cast<double>(instructions));
}

void BM_SessionContinueDemo(benchmark::State& state) {
    RunSession(state, DemoProgram());
}
void BM_SessionContinueCallLoop(benchmark::State& state) {
    RunSession(state, CallLoopProgram());
}

BENCHMARK(BM_SessionContinueDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionContinueCallLoop)->Unit(benchmark::kMillisecond);

}  // namespace
