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
#include "djnz_loop.h"

namespace {

namespace fs = std::filesystem;

fs::path Folder() {
    static const fs::path folder = [] {
        const fs::path path =
            fs::temp_directory_path() / ("qelsim_bench_" + std::to_string(::getpid()));
        fs::create_directories(path);
        std::ofstream(path / "loop.HEX", std::ios::binary) << qelbench::DjnzLoopHex();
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
    qelbench::CountLoopRuns(state);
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
