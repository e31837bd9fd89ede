// The simulator's yardstick, shared by the benchmarks that time a run: a three-level DJNZ
// loop of 6,300,202 instructions (12.6 million machine cycles), as bytes and as Intel HEX,
// the engine's own run of it, and the instructions/s figure every such benchmark reports.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace qelbench {

// MOV R5,#100; L1: MOV R6,#250; L2: MOV R7,#250; L3: DJNZ R7,L3; DJNZ R6,L2; DJNZ R5,L1;
// SJMP $
inline const std::vector<std::uint8_t> kDjnzLoop = {0x7D, 100,  0x7E, 250,  0x7F, 250,  0xDF,
                                                    0xFE, 0xDE, 0xFA, 0xDD, 0xF6, 0x80, 0xFE};
// The instructions from reset to the SJMP $ that halts the run.
inline constexpr std::uint64_t kDjnzLoopInstructions = 6'300'202;

// The loop as an Intel HEX file's text: one data record at 0000H and the end record.
inline std::string DjnzLoopHex() {
    unsigned sum = static_cast<unsigned>(kDjnzLoop.size());
    char hex[16];
    std::snprintf(hex, sizeof hex, ":%02X000000", static_cast<unsigned>(kDjnzLoop.size()));
    std::string text = hex;
    for (const std::uint8_t b : kDjnzLoop) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
        sum += b;
    }
    std::snprintf(hex, sizeof hex, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return text + hex + "\r\n:00000001FF\r\n";
}

// The CPU time of the whole process, every thread included, in seconds.
inline double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The "instructions/s" counter: `instructions` over the benchmark's time.
inline void CountInstructions(benchmark::State& state, double instructions) {
    state.counters["instructions/s"] =
        benchmark::Counter(instructions, benchmark::Counter::kIsRate);
}

// The counter for a benchmark that runs the whole loop once an iteration.
inline void CountLoopRuns(benchmark::State& state) {
    CountInstructions(state, static_cast<double>(kDjnzLoopInstructions) *
                                 static_cast<double>(state.iterations()));
}

// How a run of the loop is timed: by the benchmark library (the thread's time), or as the
// process's CPU time around the run alone, for a benchmark set to UseManualTime that is
// compared with a run on another thread.
enum class LoopClock { Library, ProcessCpu };

// The engine runs the loop from reset in every iteration, the backwards log on or off.
inline void RunDjnzLoop(benchmark::State& state, bool history, LoopClock clock) {
    qel::sim::Machine m(qel::sim::Chip::I8052);
    m.LoadImage(kDjnzLoop);
    std::uint64_t instructions = 0;
    for (auto _ : state) {
        m.Reset();
        m.SetHistory(history);
        const double start = clock == LoopClock::ProcessCpu ? ProcessSeconds() : 0.0;
        const qel::sim::RunResult r = m.Run();
        if (clock == LoopClock::ProcessCpu) state.SetIterationTime(ProcessSeconds() - start);
        benchmark::DoNotOptimize(r);
        instructions += m.Instructions();
    }
    CountInstructions(state, static_cast<double>(instructions));
}

}  // namespace qelbench
