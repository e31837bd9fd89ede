// The compiler's own cost: the pattern predicate its grammar is written in, each pass on
// its own, and whole compiles of the generated programs (3,000 and 30,000 statements, and
// the 65,535-line source), in memory and with the HEX and LIS files written.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/document.h"
#include "common/source_file.h"
#include "common/text.h"
#include "common/wildcard.h"
#include "driver/driver.h"
#include "program_generator.h"

namespace {

// Builds the document from generated QEL text, converted from UTF-8 and split into lines; Small
// and Large leave total_lines at 0, and only Largest asks for padding to a line count.
qel::Document MakeDocument(int statements, int total_lines = 0) {
    qelbench::GeneratorOptions options;
    options.statements = statements;
    options.total_lines = total_lines;
    const std::string text = qelbench::GenerateProgram(options).qel;
    qel::Document document;
    document.SetLines(qel::SplitSourceLines(qel::FromUtf8(text)));
    return document;
}

// Each fixture is a function-local static, so the first call pays for generating and splitting the
// program and every later call, from any benchmark, shares the same document.
const qel::Document& Small() {
    static const qel::Document document = MakeDocument(3000);
    return document;
}
const qel::Document& Large() {
    static const qel::Document document = MakeDocument(30000);
    return document;
}
// The same 30,000 statements as Large, padded to 65,535 lines with comments and declarations, so
// its time against Large shows what the extra lines cost.
const qel::Document& Largest() {
    static const qel::Document document = MakeDocument(30000, 65535);
    return document;
}

// A statement is counted by its comma, so a normalised line such as "A=R3,+R5," counts 2; this is
// the item count the compile benchmarks report.
std::int64_t StatementCount(const qel::Document& document) {
    std::int64_t count = 0;
    for (const std::u16string& text : document.Lines) {
        for (char16_t ch : qel::NormaliseLine(text)) count += ch == u',';
    }
    return count;
}

// ---- WildcardMatch on the grammar's own patterns -------------------------------------

struct PatternCase {
    // A statement text and the pattern it is tested against; both view string literals in
    // kGrammar, which live for the whole program.
    std::u16string_view text;
    std::u16string_view pattern;
};

// The tests a statement meets on its way through the driver, the operand kinds, the
// conditions, the term split and the declarations, with texts that pass and texts that
// fail them.
constexpr PatternCase kGrammar[] = {
    {u"v05=#12", u"*==*"},
    {u"N==10", u"*==*"},
    {u"+R5", u"[{}~/<>#$!*+-]*"},
    {u"A=+v13", u"[{}~/<>#$!*+-]*"},
    {u"?v05=#12>", u"[?]*"},
    {u"A=R3", u"[?]*"},
    {u".0:bt0,bt1,", u".*:*"},
    {u"L12:A=R3,+R5,", u".*:*"},
    {u"$$01000H:buf,", u"$$*:*"},
    {u"$30H:v00,v01,", u"$*:*"},
    {u"L12:A=R3,+R5,", u"*:*"},
    {u"A=R3,+R5,v05=#12,", u"*:*"},
    {u"R3", u"[Rr][0-7]"},
    {u"v05", u"[Rr][0-7]"},
    {u"@R1", u"@[Rr][01]"},
    {u"@@DP", u"@@[Dd][Pp]"},
    {u"@@DP[R2]", u"@@[Dd][Pp][[]*]"},
    {u"A", u"[Aa]"},
    {u"#0C8H", u"[#0-9]*"},
    {u"v05", u"[#0-9]*"},
    {u"3+", u"[!*/&|^+-][*/&|^+-]"},
    {u"R3", u"[!*/&|^+-][*/&|^+-]"},
    {u"?v05<>#12<", u"[?]?*<>?*>"},
    {u"?v05<>#12<", u"[?]?*<>?*<"},
    {u"?v05=#12>", u"[?]?*<=?*>"},
    {u"?v05=#12>", u"[?]?*=?*>"},
    {u"counter", u"*[ -#%-/:-@\\-`{-~[]*"},
    {u"my_var", u"*[ -#%-/:-@\\-`{-~[]*"},
    {u"0C8H", u"#*H"},
    {u"+#12", u"++?*"},
    {u"|v05", u"|?*"},
};

// Each iteration matches all 31 cases of kGrammar once, the passing and the failing texts alike.
void BM_WildcardMatchGrammar(benchmark::State& state) {
    // The results are summed and handed to DoNotOptimize after the loop, so the calls cannot be
    // dropped as unused.
    std::int64_t matched = 0;
    for (auto _ : state) {
        for (const PatternCase& p : kGrammar) matched += qel::WildcardMatch(p.text, p.pattern);
    }
    benchmark::DoNotOptimize(matched);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(kGrammar)));
}
BENCHMARK(BM_WildcardMatchGrammar);

// The pass-2 dispatch on every statement of the large program.
void BM_WildcardMatchDispatch(benchmark::State& state) {
    // The statements are cut out before the timed loop: each normalised line is split at its
    // commas, and any text after the last comma is dropped, which matches what StatementCount
    // counts.
    std::vector<std::u16string> statements;
    for (const std::u16string& text : Large().Lines) {
        std::u16string line = qel::NormaliseLine(text);
        std::size_t start = 0;
        // For "A=R3,+R5," the loop yields "A=R3", then "+R5", and start moves to just past each
        // comma it finds.
        for (std::size_t comma; (comma = line.find(u',', start)) != std::u16string::npos;
             start = comma + 1) {
            statements.push_back(line.substr(start, comma - start));
        }
    }
    std::int64_t matched = 0;
    for (auto _ : state) {
        for (const auto& s : statements) {
            // The three tests run in this order, and || stops at the first match, so a statement
            // that matches "*==*" costs one call and one that matches none costs three.
            matched += qel::WildcardMatch(s, u"*==*") ||
                       qel::WildcardMatch(s, u"[{}~/<>#$!*+-]*") || qel::WildcardMatch(s, u"[?]*");
        }
    }
    benchmark::DoNotOptimize(matched);
    // One item per statement, so the reported rate is statements dispatched per second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(statements.size()));
}
BENCHMARK(BM_WildcardMatchDispatch)->Unit(benchmark::kMicrosecond);

// ---- whole compiles --------------------------------------------------------------------

void CompileInMemory(benchmark::State& state, const qel::Document& document) {
    // Each iteration compiles the whole document from scratch in memory, under the source name
    // u"bench.QEL".
    for (auto _ : state) {
        qel::CompileResult result = qel::CompileDocument(document, u"bench.QEL");
        // SkipWithError marks the benchmark as failed with this message.
        if (!result.Succeeded) state.SkipWithError("the program does not compile");
        benchmark::DoNotOptimize(result.Hex.data());
    }
    // The statements are counted after the loop, so the counting is not timed; the rate is
    // statements compiled per second.
    state.SetItemsProcessed(state.iterations() * StatementCount(document));
    state.counters["lines"] = document.Size();
}

// The three sizes share one body and differ only in the document, so their times compare directly.
void BM_CompileDocumentSmall(benchmark::State& state) {
    CompileInMemory(state, Small());
}
void BM_CompileDocumentLarge(benchmark::State& state) {
    CompileInMemory(state, Large());
}
void BM_CompileDocumentLargest(benchmark::State& state) {
    CompileInMemory(state, Largest());
}
BENCHMARK(BM_CompileDocumentSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileDocumentLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileDocumentLargest)->Unit(benchmark::kMillisecond);

// With the files written (as the IDE's compile command and qelc do).
void BM_CompileFileLarge(benchmark::State& state) {
    // create_directories does nothing when the folder already exists, so an earlier run's folder
    // is reused.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "qel-compiler-bench";
    std::filesystem::create_directories(folder);
    const std::filesystem::path source = folder / "large.QEL";
    for (auto _ : state) {
        qel::CompileResult result = qel::CompileFile(Large(), source);
        if (!result.Succeeded) state.SkipWithError("the program does not compile");
        benchmark::DoNotOptimize(result.Hex.data());
    }
    // The folder and everything the compiles wrote into it are removed after the loop, so the
    // deletion is not timed.
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations() * StatementCount(Large()));
}
BENCHMARK(BM_CompileFileLarge)->Unit(benchmark::kMillisecond);

}  // namespace
