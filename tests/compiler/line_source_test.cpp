// The compiler reads its source through LineSource, whose views last only until the next
// Line call. A source that spoils its previous view on every call must compile exactly as
// the Document holding the same lines: a pass that kept a view across another Line call
// would show up as a different listing, HEX image or message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../bench/program_generator.h"
#include "common/document.h"
#include "common/source_file.h"
#include "common/text.h"
#include "driver/driver.h"
#include "support/files.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing_files::ReadBytes;

// Gives every line in one buffer it overwrites: before a line is written, the whole
// buffer is filled with "#", so a view from the call before shows "#" or another line.
class SpoilingLines final : public LineSource {
  public:
    explicit SpoilingLines(const Document& document) : document_(document) {}
    std::int32_t Size() const override { return document_.Size(); }
    std::u16string_view At(std::int32_t k) const override {
        ++calls_;
        const std::u16string& line = document_[k];
        if (buffer_.size() < line.size()) buffer_.resize(line.size() * 2);
        std::fill(buffer_.begin(), buffer_.end(), u'#');
        std::copy(line.begin(), line.end(), buffer_.begin());
        return std::u16string_view(buffer_.data(), line.size());
    }
    std::int64_t Calls() const { return calls_; }

  private:
    const Document& document_;
    mutable std::u16string buffer_;
    mutable std::int64_t calls_ = 0;
};

Document FromText(std::u16string_view text) {
    Document document;
    document.SetLines(SplitSourceLines(text));
    return document;
}

// The sources: generated programs (plain and padded with comment and declaration lines),
// the same with every 97th line spoilt into an error, and the examples.
std::vector<Document> Sources() {
    std::vector<Document> sources;
    for (std::uint64_t seed : {1u, 7u, 42u}) {
        qelbench::GeneratorOptions options;
        options.statements = 1500;
        options.seed = seed;
        options.total_lines = seed == 7 ? 0 : 1200;
        const qelbench::GeneratedProgram program = qelbench::GenerateProgram(options);
        Document document = FromText(FromUtf8(program.qel));
        sources.push_back(document);
        for (std::int32_t k = 4; k < document.Size(); k += 97) {
            document[k] = (k % 2 == 1 ? u"A = nowhere, " : u"} ") + document[k];
        }
        sources.push_back(document);
    }
    for (const auto& entry : fs::directory_iterator(fs::path(QEL_SOURCE_DIR) / "examples")) {
        if (entry.path().extension() != ".QEL") continue;
        Document document;
        TextEncoding encoding{};
        std::string error;
        if (ReadSourceFile(entry.path(), document, encoding, error)) sources.push_back(document);
    }
    return sources;
}

void ExpectSameResult(const CompileResult& a, const CompileResult& b) {
    EXPECT_EQ(a.Succeeded, b.Succeeded);
    EXPECT_EQ(a.Problems, b.Problems);
    EXPECT_EQ(a.Listing, b.Listing);
    EXPECT_EQ(a.Hex, b.Hex);
    EXPECT_EQ(a.CodeSize, b.CodeSize);
    EXPECT_EQ(a.StackAddress, b.StackAddress);
    EXPECT_EQ(a.OutputError, b.OutputError);
}

TEST(LineSourceCompile, ASourceThatSpoilsItsViewsCompilesAsTheDocument) {
    const std::vector<Document> sources = Sources();
    ASSERT_GE(sources.size(), 8u);
    int failed = 0;
    for (const Document& document : sources) {
        SpoilingLines lines(document);
        const CompileResult expected = CompileDocument(document, u"T.QEL");
        const CompileResult actual = CompileDocument(lines, u"T.QEL");
        ExpectSameResult(actual, expected);
        EXPECT_GT(lines.Calls(), 0);
        if (!expected.Succeeded) ++failed;
    }
    // Both kinds were compiled: clean programs and programs with messages.
    EXPECT_GE(failed, 3);
    EXPECT_LT(failed, static_cast<int>(sources.size()));
}

TEST(LineSourceCompile, FilesFromASpoilingSourceAreTheDocumentsFiles) {
    const fs::path folder =
        fs::temp_directory_path() /
        ("qel_line_source_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::vector<Document> sources = Sources();
    for (const Document& document : {sources[0], sources.back()}) {
        const CompileResult expected = CompileFile(document, folder / "a.QEL");
        ASSERT_TRUE(expected.Succeeded) << ToUtf8(expected.OutputError);
        const std::string lis = ReadBytes(folder / "a.LIS");
        const std::string hex = ReadBytes(folder / "a.HEX");

        SpoilingLines lines(document);
        ExpectSameResult(CompileFile(lines, folder / "a.QEL"), expected);
        EXPECT_EQ(ReadBytes(folder / "a.LIS"), lis);
        EXPECT_EQ(ReadBytes(folder / "a.HEX"), hex);
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace qel
