// The compile result as data: each line's address and bytes and the symbols, which the
// simulator and the debugger read instead of the HEX text or the listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/source_file.h"
#include "common/text.h"
#include "driver/driver.h"
#include "support/files.h"
#include "support/simulator.h"
#include "support/translate.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The image as the HEX text spells it: FFH wherever no record puts a byte.
std::vector<std::uint8_t> ImageOfHex(const std::string& hex) {
    // Every address a record does not write stays FFH, so Code.Image() must use the same fill for
    // the comparison to hold. HexImage yields (address, byte) pairs.
    std::vector<std::uint8_t> image(0x10000, 0xFF);
    for (const auto& [address, byte] : qeltest::HexImage(hex)) image[address] = byte;
    return image;
}

class ProgramOfExamples : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random seed in the folder name keeps concurrent runs with different seeds apart.
        folder_ = fs::temp_directory_path() /
                  ("qel_program_test_" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(ProgramOfExamples, ImageHoldsTheBytesOfTheHexFileOnDiskAndInMemory) {
    int compiled = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(QEL_SOURCE_DIR) / "examples")) {
        if (entry.path().extension() != ".QEL") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const fs::path source = folder_ / entry.path().filename();
        // Compiling a copy makes the .HEX and .LIS land in the temporary folder instead of the
        // examples folder.
        fs::copy_file(entry.path(), source, fs::copy_options::overwrite_existing);
        Document document;
        TextEncoding encoding{};
        std::string error;
        ASSERT_TRUE(ReadSourceFile(source, document, encoding, error)) << error;

        const CompileResult to_files = CompileFile(document, source, encoding);
        ASSERT_TRUE(to_files.Succeeded);
        fs::path hex_file = source;
        hex_file.replace_extension(".HEX");
        const std::string hex = testing_files::ReadBytes(hex_file);
        ASSERT_FALSE(hex.empty());
        EXPECT_EQ(to_files.Code.Image(), ImageOfHex(hex));
        // There is one ProgramLine per source line, including lines that produce no code.
        EXPECT_EQ(to_files.Code.Lines.size(), static_cast<std::size_t>(document.Size()));

        // The in-memory compile must give the same lines and symbol count as the compile to files,
        // and its image must match its own Hex text.
        const CompileResult memory = CompileDocument(document, u"demo.QEL");
        ASSERT_TRUE(memory.Succeeded);
        EXPECT_EQ(memory.Code.Image(), ImageOfHex(memory.Hex));
        ASSERT_EQ(memory.Code.Lines.size(), to_files.Code.Lines.size());
        for (std::size_t k = 0; k < memory.Code.Lines.size(); ++k) {
            EXPECT_EQ(memory.Code.Lines[k].Address, to_files.Code.Lines[k].Address);
            EXPECT_EQ(memory.Code.Lines[k].Bytes, to_files.Code.Lines[k].Bytes);
        }
        EXPECT_EQ(memory.Code.Symbols.size(), to_files.Code.Symbols.size());
        ++compiled;
    }
    EXPECT_GE(compiled, 5);
}

TEST(Program, LinesHoldTheirAddressAndResolvedBytes) {
    const CompileResult r =
        qeltest::CompileProgram({u"$30H:v", u"~", u"here: ~, *here", u"{ >, ~ }", u"@0010H: A=v"});
    ASSERT_TRUE(r.Succeeded) << ToUtf8(r.Problems.empty() ? u"" : r.Problems[0]);
    const std::vector<ProgramLine>& lines = r.Code.Lines;
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].Bytes.empty());
    EXPECT_EQ(lines[1].Address, 0);
    EXPECT_EQ(lines[1].Bytes, (std::vector<std::uint8_t>{0x00}));
    EXPECT_EQ(lines[2].Address, 1);
    // NOP, then LCALL to the label's own line.
    EXPECT_EQ(lines[2].Bytes, (std::vector<std::uint8_t>{0x00, 0x12, 0x00, 0x01}));
    // LJMP past the structure's end (5 + 4 = 9), then NOP.
    EXPECT_EQ(lines[3].Address, 5);
    EXPECT_EQ(lines[3].Bytes, (std::vector<std::uint8_t>{0x02, 0x00, 0x09, 0x00}));
    EXPECT_EQ(lines[4].Address, 0x10);
    // E5H is MOV A,direct with v at 30H, placed at the 0010H origin.
    EXPECT_EQ(lines[4].Bytes, (std::vector<std::uint8_t>{0xE5, 0x30}));
    EXPECT_EQ(r.Code.LineStartingAt(0x10), 4);
    EXPECT_EQ(r.Code.LineCovering(3), 2);
    EXPECT_EQ(r.Code.LineCovering(0x0C), std::nullopt);
}

TEST(Program, SymbolsCarryKindValueAndDeclaringLine) {
    const CompileResult r =
        qeltest::CompileProgram({u"$30H:v,buf*1", u".0:f", u"$$100H:x", u"K==5", u"~",
                                 u"here: ~, *here", u"W==v", u"go==here"});
    ASSERT_TRUE(r.Succeeded) << ToUtf8(r.Problems.empty() ? u"" : r.Problems[0]);
    struct Expected {
        std::u16string_view name;
        SymbolKind kind;
        std::int64_t value;
        std::int32_t line;
    };
    // "buf*1" yields BUF at 31H and buf1 at 32H after v at 30H. W and go take the kind and value
    // of the names they alias, and symbols the compiler declares itself carry line -1.
    const Expected cases[] = {
        {u"v", SymbolKind::Byte, 0x30, 0},      {u"BUF", SymbolKind::Byte, 0x31, 0},
        {u"buf1", SymbolKind::Byte, 0x32, 0},   {u"f", SymbolKind::Bit, 0, 1},
        {u"x", SymbolKind::External, 0x100, 2}, {u"K", SymbolKind::Constant, 5, 3},
        {u"here", SymbolKind::Label, 1, 5},     {u"W", SymbolKind::Byte, 0x30, 6},
        {u"go", SymbolKind::Label, 1, 7},       {u"P1", SymbolKind::Byte, 0x90, -1},
        {u"TR0", SymbolKind::Bit, 0x8C, -1},    {u"$temp", SymbolKind::Byte, r.StackAddress, -1},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(ToUtf8(e.name));
        const ProgramSymbol* symbol = r.Code.Find(e.name);
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->Kind, e.kind);
        EXPECT_EQ(symbol->Value, e.value);
        EXPECT_EQ(symbol->Line, e.line);
    }
    // The user's names come first, then the built-ins.
    const std::vector<ProgramSymbol>& symbols = r.Code.Symbols;
    ASSERT_FALSE(symbols.empty());
    EXPECT_EQ(symbols.front().Name, u"v");
    // Once the first symbol with line -1 is seen, no later symbol may carry a source line.
    bool builtins = false;
    for (const ProgramSymbol& symbol : symbols) {
        if (symbol.Line < 0) builtins = true;
        EXPECT_FALSE(builtins && symbol.Line >= 0) << ToUtf8(symbol.Name);
    }
    EXPECT_EQ(r.Code.Find(u"nowhere"), nullptr);
}

TEST(Program, AFailedCompileHasNoProgram) {
    // Because "nowhere" is undeclared the compile fails, and Code must then hold neither lines nor
    // symbols.
    const CompileResult r = qeltest::CompileProgram({u"$30H:v", u"A = nowhere"});
    ASSERT_FALSE(r.Succeeded);
    EXPECT_TRUE(r.Code.Lines.empty());
    EXPECT_TRUE(r.Code.Symbols.empty());
}

}  // namespace
}  // namespace qel
