// The debug adapter's speed, in-process (the framing and JSON included, the pipe not): a
// step from its request to the stopped event on the demo (wall-clock time), and a continue
// over the simulator's three-level DJNZ loop (6,300,202 instructions) against the engine's
// own run of the same loop with the backwards log on, as the debugger runs it. The two runs
// are timed in the CPU time of the whole process (the adapter runs on its own thread), which
// a busy machine disturbs less than the wall-clock time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dap/in_process_client.h"
#include "djnz_loop.h"

namespace {

using nlohmann::json;

const std::string kDemo = std::string(QEL_SOURCE_DIR) + "/examples/demo.QEL";

// The loop as an Intel HEX file in the temporary folder.
std::string LoopHex() {
    const auto path = std::filesystem::temp_directory_path() / "qel-dap-bench-loop.HEX";
    std::ofstream(path, std::ios::binary) << qelbench::DjnzLoopHex();
    return path.string();
}

json Stopped(qel::dap::InProcessClient& client, const char* command, std::size_t& seen) {
    const std::size_t before = client.Count();
    client.Request(command, {{"threadId", 1}});
    json stopped = client.WaitForEvent("stopped", before);
    seen = client.Count();
    return stopped;
}

void LaunchStopped(qel::dap::InProcessClient& client, const std::string& program) {
    client.Request("initialize", {{"adapterID", "qel"}});
    client.Request("launch", {{"program", program}, {"stopOnEntry", true}});
    const std::size_t before = client.Count();
    client.Request("configurationDone");
    client.WaitForEvent("stopped", before);
}

// One kind of step after another from the entry, each from its request to the stopped event.
void StepAfterStep(benchmark::State& state, const char* command) {
    qel::dap::InProcessClient client;
    LaunchStopped(client, kDemo);
    std::size_t seen = 0;
    for (auto _ : state) {
        const json stopped = Stopped(client, command, seen);
        if (stopped.is_null()) state.SkipWithError("no stopped event");
    }
}

// A step into the next line: line after line of the demo, into the delay subroutine and
// round its loops.
void BM_StepInDemo(benchmark::State& state) {
    StepAfterStep(state, "stepIn");
}

// A step over each line of the demo's main loop, the call to delay (about 50,000
// instructions at full speed) included.
void BM_StepOverDemo(benchmark::State& state) {
    StepAfterStep(state, "next");
}

// The step over the call alone: from the call's line to the next, the whole delay run at
// full speed (wall-clock time of the step; the run to the call's line is not timed).
void BM_StepOverCallDemo(benchmark::State& state) {
    qel::dap::InProcessClient client;
    LaunchStopped(client, kDemo);
    client.Request("setBreakpoints",
                   {{"source", {{"path", kDemo}}}, {"breakpoints", json::array({{{"line", 21}}})}});
    std::size_t seen = 0;
    for (auto _ : state) {
        Stopped(client, "continue", seen);
        const auto start = std::chrono::steady_clock::now();
        const json stopped = Stopped(client, "next", seen);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (stopped.is_null()) state.SkipWithError("no stopped event");
    }
}

void BM_EngineLoopWithBackwardsLog(benchmark::State& state) {
    qelbench::RunDjnzLoop(state, true, qelbench::LoopClock::ProcessCpu);
}

// continue from the entry to the halt at the loop's end, through the adapter.
void BM_AdapterContinueLoop(benchmark::State& state) {
    qel::dap::InProcessClient client;
    LaunchStopped(client, LoopHex());
    std::size_t seen = 0;
    for (auto _ : state) {
        const std::size_t before = client.Count();
        client.Request("restart");
        client.WaitForEvent("stopped", before);
        const double start = qelbench::ProcessSeconds();
        const json stopped = Stopped(client, "continue", seen);
        state.SetIterationTime(qelbench::ProcessSeconds() - start);
        if (stopped.value("body", json()).value("reason", "") != "halt") {
            state.SkipWithError("the loop did not end in a halt");
        }
    }
    qelbench::CountLoopRuns(state);
}

BENCHMARK(BM_StepInDemo)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StepOverDemo)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StepOverCallDemo)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_EngineLoopWithBackwardsLog)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_AdapterContinueLoop)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
