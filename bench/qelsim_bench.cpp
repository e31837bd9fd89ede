// What --trace and --vcd cost beside a plain qelsim run, on the three-level DJNZ loop of
// 6,300,202 instructions (12.6 million machine cycles) that sim_bench times in the engine
// alone: the whole command in-process, HEX file read and outputs written to files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/qelsim_command.h"

namespace {

namespace fs = std::filesystem;

// MOV R5,#100; L1: MOV R6,#250; L2: MOV R7,#250; L3: DJNZ R7,L3; DJNZ R6,L2; DJNZ R5,L1;
// SJMP $, as Intel HEX.
const char kLoopHex[] = ":0E0000007D647EFA7FFADFFEDEFADDF680FE1A\n:00000001FF\n";

fs::path Folder() {
    static const fs::path folder = [] {
        const fs::path path =
            fs::temp_directory_path() / ("qelsim_bench_" + std::to_string(::getpid()));
        fs::create_directories(path);
        std::ofstream(path / "loop.HEX") << kLoopHex;
        return path;
    }();
    return folder;
}

void RunQelsim(benchmark::State& state, const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    args.push_back((Folder() / "loop.HEX").string());
    std::FILE* null = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        const int status = qel::RunQelsim(args, null, null);
        if (status != qel::kQelsimPassed) state.SkipWithError("the loop did not halt");
    }
    std::fclose(null);
    std::uintmax_t bytes = 0;
    for (const char* name : {"trace.txt", "wave.vcd"}) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(Folder() / name, ec);
        if (!ec) bytes += size;
        fs::remove(Folder() / name, ec);
    }
    state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["instructions/s"] = benchmark::Counter(
        6300202.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Plain(benchmark::State& state) {
    RunQelsim(state, {});
}
void BM_Vcd(benchmark::State& state) {
    RunQelsim(state, {"--vcd", (Folder() / "wave.vcd").string()});
}
void BM_Trace(benchmark::State& state) {
    RunQelsim(state, {"--trace", (Folder() / "trace.txt").string()});
}

BENCHMARK(BM_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vcd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trace)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
