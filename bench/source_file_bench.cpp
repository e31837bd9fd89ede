// Opening and saving the largest source (65,535 lines): reading, encoding detection,
// decoding and line splitting, and the atomic save. Once with an ASCII file, once with a
// GBK file whose comments are Chinese (the code-page conversion path).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/document.h"
#include "common/source_file.h"
#include "common/text.h"
#include "program_generator.h"

namespace {

// Open skips the run with "wrong line count" unless the generated text splits into exactly this
// many lines, so the generator's total_lines and this check must stay equal.
constexpr int kLines = 65535;

// Asks the program generator for 30,000 statements within kLines lines and turns its UTF-8 output
// into UTF-16, the form that ChineseText edits and EncodeText takes.
std::u16string LargestText() {
    qelbench::GeneratorOptions options;
    options.statements = 30000;
    options.total_lines = kLines;
    return qel::FromUtf8(qelbench::GenerateProgram(options).qel);
}

// The same program with every comment in Chinese.
std::u16string ChineseText() {
    // Walks the text line by line on CRLF and rebuilds it, keeping each line's place so the line
    // count does not change; start = end + 2 steps over the CRLF, and on a last line without one,
    // end is text.size() and start passes the end, which stops the loop.
    std::u16string text = LargestText();
    std::u16string out;
    // The Chinese comments differ in length from the lines they replace, so this reserve is only a
    // starting size.
    out.reserve(text.size());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(u"\r\n", start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string_view line(text.data() + start, end - start);
        if (line.starts_with(u";")) {
            out += u"; 第 ";
            // The line's start offset, in UTF-16 units, makes every comment different: a comment
            // line at offset 0 becomes "; 第 0 段: ...".
            out += qel::Decimal(static_cast<std::int64_t>(start));
            out += u" 段: 更新计数器, 标志和数据指针";
        } else {
            out += line;
        }
        out += u"\r\n";
        start = end + 2;
    }
    return out;
}

class Files {
  public:
    // Both files are written once, when the first benchmark needs them, and not inside any timed
    // loop; the ASCII file also goes through the GBK encoder, which leaves text of ASCII
    // characters only as the same bytes.
    Files() : folder_(std::filesystem::temp_directory_path() / "qel-source-file-bench") {
        std::filesystem::create_directories(folder_);
        Write(Ascii(), qel::EncodeText(LargestText(), qel::TextEncoding::Gbk));
        Write(Gbk(), qel::EncodeText(ChineseText(), qel::TextEncoding::Gbk));
    }
    // Runs when the function-local static in TheFiles is destroyed at exit; a removal error is
    // ignored so that the exit cannot throw.
    ~Files() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::filesystem::path Ascii() const { return folder_ / "largest.QEL"; }
    std::filesystem::path Gbk() const { return folder_ / "largest-gbk.QEL"; }
    std::filesystem::path Saved() const { return folder_ / "saved.QEL"; }

  private:
    static void Write(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::filesystem::path folder_;
};

// Built on the first call, in whichever benchmark runs first, so a run that filters out every
// benchmark here writes no files.
const Files& TheFiles() {
    static const Files files;
    return files;
}

// Each iteration reads into a fresh Document, so every read includes building the lines from
// empty, and the byte rate uses the file's size on disk.
void Open(benchmark::State& state, const std::filesystem::path& path) {
    for (auto _ : state) {
        qel::Document document;
        qel::TextEncoding encoding = qel::TextEncoding::Gbk;
        std::string error;
        // SkipWithError marks the run as failed; the loop over state ends at its next check, so
        // the current iteration still runs to its end.
        if (!qel::ReadSourceFile(path, document, encoding, error)) state.SkipWithError("read");
        if (document.Size() != kLines) state.SkipWithError("wrong line count");
        benchmark::DoNotOptimize(document.Lines.data());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_OpenLargestAscii(benchmark::State& state) {
    Open(state, TheFiles().Ascii());
}
void BM_OpenLargestGbk(benchmark::State& state) {
    Open(state, TheFiles().Gbk());
}
BENCHMARK(BM_OpenLargestAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLargestGbk)->Unit(benchmark::kMillisecond);

// Saving includes flushing the file to the disk (the save is atomic and durable), so
// this one depends on the disk as much as on the code.
void Save(benchmark::State& state, const std::filesystem::path& from) {
    // The file is read once, before the timed loop, so only writing is measured; each iteration
    // overwrites the same Saved path, in the encoding that the read left behind.
    qel::Document document;
    qel::TextEncoding encoding = qel::TextEncoding::Gbk;
    std::string error;
    if (!qel::ReadSourceFile(from, document, encoding, error)) state.SkipWithError("read");
    for (auto _ : state) {
        if (!qel::WriteSourceFile(TheFiles().Saved(), document, encoding, error)) {
            state.SkipWithError("save");
        }
    }
    // The rate counts the size of the source file that was read, not the size of the saved file.
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(from)));
}

void BM_SaveLargestAscii(benchmark::State& state) {
    Save(state, TheFiles().Ascii());
}
void BM_SaveLargestGbk(benchmark::State& state) {
    Save(state, TheFiles().Gbk());
}
BENCHMARK(BM_SaveLargestAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLargestGbk)->Unit(benchmark::kMillisecond);

// The conversions alone, without the file system.
void BM_DecodeAndSplitGbk(benchmark::State& state) {
    // The GBK bytes are built once; each iteration then detects, decodes and splits them, as
    // opening a file does, but without the disk.
    const std::string bytes = qel::EncodeText(ChineseText(), qel::TextEncoding::Gbk);
    for (auto _ : state) {
        const qel::TextEncoding encoding = qel::DetectEncoding(bytes);
        auto lines = qel::SplitSourceLines(qel::DecodeText(bytes, encoding));
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeAndSplitGbk)->Unit(benchmark::kMillisecond);

void BM_EncodeGbk(benchmark::State& state) {
    const std::u16string text = ChineseText();
    for (auto _ : state) {
        std::string bytes = qel::EncodeText(text, qel::TextEncoding::Gbk);
        benchmark::DoNotOptimize(bytes.data());
    }
    // The rate counts UTF-16 code units of the input (text.size()), so its figures do not compare
    // byte for byte with those of the decode benchmark.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_EncodeGbk)->Unit(benchmark::kMillisecond);

}  // namespace
