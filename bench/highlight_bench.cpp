// The token colouring's cost on the 65,535-line generated program: colouring a screen of
// rows (what a paint does, at most ~60 rows), and the declaration scan that runs once
// typing has paused (the symbol set the colours are chosen by).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/document.h"
#include "common/source_file.h"
#include "common/text.h"
#include "editor/highlight.h"
#include "program_generator.h"

namespace {

const qel::Document& Largest() {
    static const qel::Document document = [] {
        qelbench::GeneratorOptions options;
        options.statements = 30000;
        options.total_lines = 65535;
        qel::Document d;
        d.SetLines(qel::SplitSourceLines(qel::FromUtf8(qelbench::GenerateProgram(options).qel)));
        return d;
    }();
    return document;
}

// One screen: 60 rows from the middle of the program, each turned into colour runs.
void BM_ColourScreen(benchmark::State& state) {
    const qel::Document& document = Largest();
    const qel::HighlightSymbols symbols(qel::ScanDeclarations(qel::DocumentLines(document)));
    const std::int32_t first = document.Size() / 2;
    std::size_t runs = 0;
    for (auto _ : state) {
        for (std::int32_t line = first; line < first + 60; ++line) {
            runs += qel::HighlightLine(document[line], symbols).size();
        }
        benchmark::DoNotOptimize(runs);
    }
    state.SetItemsProcessed(60 * state.iterations());
}
BENCHMARK(BM_ColourScreen)->Unit(benchmark::kMicrosecond);

// The scan of every declaration of the document, and the symbol set made from it.
void BM_ScanDeclarations(benchmark::State& state) {
    const qel::Document& document = Largest();
    std::size_t names = 0;
    for (auto _ : state) {
        const qel::HighlightSymbols symbols(qel::ScanDeclarations(qel::DocumentLines(document)));
        names = symbols.Size();
        benchmark::DoNotOptimize(names);
    }
    state.counters["lines"] = document.Size();
    state.counters["names"] = static_cast<double>(names);
}
BENCHMARK(BM_ScanDeclarations)->Unit(benchmark::kMillisecond);

}  // namespace
