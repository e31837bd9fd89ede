// The language server on the 65,535-line generated program, in-process: each request as
// the server handles it from parsed JSON to the text of its answer. Hover, definition and
// completion with the text's names already read (the usual case: a request after the last
// one, or after the check), the first request after a change (which reads the names of the
// whole text again), and the check that gives the diagnostics (their latency is the pause
// after the last change plus this).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/source_file.h"
#include "common/text.h"
#include "compiler/symbols.h"
#include "lsp/check.h"
#include "lsp/server.h"
#include "lsp/text_document.h"
#include "program_generator.h"

namespace {

using qel::lsp::Json;

const std::string& LargestText() {
    static const std::string text = [] {
        qelbench::GeneratorOptions options;
        options.statements = 30000;
        options.total_lines = 65535;
        return qelbench::GenerateProgram(options).qel;
    }();
    return text;
}

struct Session {
    Session() : server([this](const Json& message) { Write(message); }) {
        Send({{"jsonrpc", "2.0"},
              {"id", 0},
              {"method", "initialize"},
              {"params", {{"capabilities", Json::object()}}}});
        Send({{"jsonrpc", "2.0"},
              {"method", "textDocument/didOpen"},
              {"params",
               {{"textDocument",
                 {{"uri", kUri},
                  {"languageId", "qel"},
                  {"version", 1},
                  {"text", LargestText()}}}}}});
        Check();
        FindPlaces();
    }

    void Write(const Json& message) {
        bytes += message.dump(-1, ' ', false, Json::error_handler_t::replace).size();
    }
    void Send(const Json& message) { server.Handle(message, qel::lsp::Clock::now()); }
    void Check() {
        while (auto job = server.TakeDueCheck(qel::lsp::Clock::now() + std::chrono::hours(1))) {
            server.ApplyCheck(job->Uri, qel::lsp::CheckText(job->Lines, job->Revision));
        }
    }
    Json Request(const char* method, Json params) {
        params["textDocument"] = {{"uri", kUri}};
        return {{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", std::move(params)}};
    }
    static Json Position(std::int32_t line, std::int32_t character) {
        return {{"line", line}, {"character", character}};
    }

    // A use of a label near the middle of the program, as a person would hover over it.
    void FindPlaces() {
        const std::vector<std::u16string> lines =
            qel::SplitSourceLines(qel::FromUtf8(LargestText()));
        const qel::Declarations declarations = qel::DeclarationsOf(lines);
        const std::int32_t middle = static_cast<std::int32_t>(lines.size()) / 2;
        for (const qel::Occurrence& at : declarations.Occurrences) {
            const qel::Symbol& symbol = declarations.Symbols[static_cast<std::size_t>(at.Symbol)];
            if (at.Line < middle || at.Declaration || symbol.Kind != qel::SymbolKind::Label)
                continue;
            use = Position(at.Line, at.Column + 1);
            word = Position(at.Line, at.Column + 1);
            longer = Position(at.Line, at.Column + std::min(at.Length, 3));
            line = at.Line;
            break;
        }
    }

    static constexpr const char* kUri = "file:///largest.QEL";
    qel::lsp::Server server;
    std::size_t bytes = 0;
    Json use, word, longer;
    std::int32_t line = 0;
};

Session& Shared() {
    static Session session;
    return session;
}

void Run(benchmark::State& state, const Json& request) {
    Session& s = Shared();
    for (auto _ : state) s.Send(request);
    benchmark::DoNotOptimize(s.bytes);
}

void BM_Hover(benchmark::State& state) {
    Session& s = Shared();
    Run(state, s.Request("textDocument/hover", {{"position", s.use}}));
}
BENCHMARK(BM_Hover)->Unit(benchmark::kMicrosecond);

void BM_Definition(benchmark::State& state) {
    Session& s = Shared();
    Run(state, s.Request("textDocument/definition", {{"position", s.use}}));
}
BENCHMARK(BM_Definition)->Unit(benchmark::kMicrosecond);

// One letter typed: most of the program's names are candidates (at most 300 are sent, as the IDE
// shows).
void BM_CompletionOneLetter(benchmark::State& state) {
    Session& s = Shared();
    Run(state, s.Request("textDocument/completion", {{"position", s.word}}));
}
BENCHMARK(BM_CompletionOneLetter)->Unit(benchmark::kMicrosecond);

void BM_CompletionThreeLetters(benchmark::State& state) {
    Session& s = Shared();
    Run(state, s.Request("textDocument/completion", {{"position", s.longer}}));
}
BENCHMARK(BM_CompletionThreeLetters)->Unit(benchmark::kMicrosecond);

void BM_References(benchmark::State& state) {
    Session& s = Shared();
    Run(state, s.Request("textDocument/references",
                         {{"position", s.use}, {"context", {{"includeDeclaration", true}}}}));
}
BENCHMARK(BM_References)->Unit(benchmark::kMicrosecond);

// What a screen of 60 rows needs for its colours.
void BM_SemanticTokensScreen(benchmark::State& state) {
    Session& s = Shared();
    Run(state, s.Request("textDocument/semanticTokens/range",
                         {{"range",
                           {{"start", Session::Position(s.line, 0)},
                            {"end", Session::Position(s.line + 60, 0)}}}}));
}
BENCHMARK(BM_SemanticTokensScreen)->Unit(benchmark::kMicrosecond);

// A character typed and taken away again, then a hover: the first request after a change
// reads the names of the whole text again.
void BM_HoverAfterChange(benchmark::State& state) {
    Session& s = Shared();
    const Json hover = s.Request("textDocument/hover", {{"position", s.use}});
    int version = 100;
    for (auto _ : state) {
        const bool add = version % 2 == 0;
        const Json range = {{"start", Session::Position(s.line, 0)},
                            {"end", Session::Position(s.line, add ? 0 : 1)}};
        s.Send(
            {{"jsonrpc", "2.0"},
             {"method", "textDocument/didChange"},
             {"params",
              {{"textDocument", {{"uri", Session::kUri}, {"version", ++version}}},
               {"contentChanges", Json::array({{{"range", range}, {"text", add ? " " : ""}}})}}}});
        s.Send(hover);
    }
    benchmark::DoNotOptimize(s.bytes);
}
BENCHMARK(BM_HoverAfterChange)->Unit(benchmark::kMillisecond);

// The check behind the diagnostics: the compile qelc makes of the text, with the cycle
// figures of its lines.
void BM_CheckDiagnostics(benchmark::State& state) {
    const std::vector<std::u16string> lines =
        qel::lsp::TextDocument(qel::FromUtf8(LargestText())).Lines();
    for (auto _ : state) {
        benchmark::DoNotOptimize(qel::lsp::CheckText(lines, 1).Problems.size());
    }
}
BENCHMARK(BM_CheckDiagnostics)->Unit(benchmark::kMillisecond);

}  // namespace
