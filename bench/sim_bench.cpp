// The simulator's speed on a three-level DJNZ loop of 6,300,202 instructions (12.6 million
// machine cycles): with the backwards log off (as qelsim runs) and on (as the debugger runs).
// sim_compare.sh times qelsim and s51 on the same program.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sim/machine.h"

namespace {

// MOV R5,#100; L1: MOV R6,#250; L2: MOV R7,#250; L3: DJNZ R7,L3; DJNZ R6,L2; DJNZ R5,L1;
// SJMP $
const std::vector<std::uint8_t> kLoop = {0x7D, 100,  0x7E, 250,  0x7F, 250,  0xDF,
                                         0xFE, 0xDE, 0xFA, 0xDD, 0xF6, 0x80, 0xFE};

void RunLoop(benchmark::State& state, bool history) {
    qel::sim::Machine m(qel::sim::Chip::I8052);
    m.LoadImage(kLoop);
    std::uint64_t instructions = 0;
    for (auto _ : state) {
        m.Reset();
        m.SetHistory(history);
        const qel::sim::RunResult r = m.Run();
        benchmark::DoNotOptimize(r);
        instructions += m.Instructions();
    }
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void BM_DjnzLoop(benchmark::State& state) { RunLoop(state, false); }
void BM_DjnzLoopWithBackwardsLog(benchmark::State& state) { RunLoop(state, true); }

BENCHMARK(BM_DjnzLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DjnzLoopWithBackwardsLog)->Unit(benchmark::kMillisecond);

}  // namespace
