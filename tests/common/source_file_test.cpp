#include "common/source_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "support/files.h"
#include "support/plain_codec.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing_files::FolderNames;
using testing_files::ReadBytes;
using testing_files::WriteBytes;

// Each test gets a fresh folder of its own.
class SourceFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qel_source_file_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    // The names in the folder, to see that no temporary file was left behind.
    std::vector<std::string> Names() const { return FolderNames(dir_); }
    fs::path dir_;
};

Document MakeDocument(std::vector<std::u16string> lines) {
    Document d;
    d.SetLines(std::move(lines));
    return d;
}

// ---------------------------------------------------------------------------------------
// Encoding detection

struct DetectCase {
    const char* name;
    std::string bytes;
    TextEncoding expected;
};

TEST(DetectEncodingTest, ChoosesTheEncodingAFileIsReadIn) {
    const DetectCase cases[] = {
        {"empty", "", TextEncoding::Gbk},
        {"ascii", "A = 1\r\n", TextEncoding::Gbk},
        {"bom",
         "\xEF\xBB\xBF"
         "A = 1\r\n",
         TextEncoding::Utf8Bom},
        {"bom only", "\xEF\xBB\xBF", TextEncoding::Utf8Bom},
        {"bom then invalid", "\xEF\xBB\xBF\xFF", TextEncoding::Utf8Bom},
        {"utf-8 chinese", "; \xE4\xB8\xAD\xE6\x96\x87\r\n", TextEncoding::Utf8},
        {"utf-8 four bytes", "\xF0\x9F\x98\x80", TextEncoding::Utf8},
        {"gbk chinese", "; \xD6\xD0\xCE\xC4\r\n", TextEncoding::Gbk},
        {"overlong", "\xC0\x80", TextEncoding::Gbk},
        {"encoded surrogate", "\xED\xA0\x80", TextEncoding::Gbk},
        {"above U+10FFFF", "\xF4\x90\x80\x80", TextEncoding::Gbk},
        {"truncated at end", "\xE4\xB8", TextEncoding::Gbk},
        {"utf-8 then one bad byte", "\xE4\xB8\xAD\xFF", TextEncoding::Gbk},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DetectEncoding(c.bytes), c.expected) << c.name;
    }
}

// ---------------------------------------------------------------------------------------
// Decoding and encoding

struct DecodeCase {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
    std::u16string text;
};

TEST(DecodeTextTest, DecodesCharactersAndKeepsInvalidBytesAsEscapes) {
    const DecodeCase cases[] = {
        {"gbk chinese", "\xD6\xD0\xCE\xC4", TextEncoding::Gbk, u"中文"},
        {"gbk mixed",
         "a\xB0\xA1"
         "b",
         TextEncoding::Gbk, u"a啊b"},
        {"gbk euro", "\x80", TextEncoding::Gbk, u"€"},
        {"gbk trail in ascii range", "\x81\x40", TextEncoding::Gbk, u"丂"},
        {"gbk lone 0xFF", "\xFF", TextEncoding::Gbk, u"\xDCFF"},
        {"gbk lead before blank", "\x81 x", TextEncoding::Gbk, u"\xDC81 x"},
        {"gbk lead at end", "x\xB0", TextEncoding::Gbk, u"x\xDCB0"},
        {"gbk lead before line end", "\xB0\r\n", TextEncoding::Gbk, u"\xDCB0\r\n"},
        {"gbk four-byte form is not gbk", "\x81\x30\x81\x30", TextEncoding::Gbk,
         u"\xDC81"
         u"0\xDC81"
         u"0"},
        {"utf-8", "\xE4\xB8\xAD\xE6\x96\x87", TextEncoding::Utf8, u"中文"},
        {"utf-8 supplementary", "\xF0\x9F\x98\x80", TextEncoding::Utf8, u"\U0001F600"},
        {"utf-8 invalid byte", "\xE4\xB8\xAD\xFF", TextEncoding::Utf8, u"中\xDCFF"},
        {"utf-8 truncated", "a\xE4\xB8", TextEncoding::Utf8, u"a\xDCE4\xDCB8"},
        {"utf-8 encoded surrogate", "\xED\xB2\x80", TextEncoding::Utf8, u"\xDCED\xDCB2\xDC80"},
        {"bom skipped", "\xEF\xBB\xBFx", TextEncoding::Utf8Bom, u"x"},
        {"bom kept without mark", "\xEF\xBB\xBFx", TextEncoding::Utf8, u"\xFEFFx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeText(c.bytes, c.encoding), c.text) << c.name;
        // Whatever was decoded is written back as the same bytes.
        EXPECT_EQ(EncodeText(c.text, c.encoding),
                  c.encoding == TextEncoding::Utf8Bom && !c.bytes.starts_with("\xEF\xBB\xBF")
                      ? "\xEF\xBB\xBF" + c.bytes
                      : c.bytes)
            << c.name;
    }
}

// Every one- and two-byte sequence survives decoding and encoding unchanged, valid or
// not, in both encodings: a file's bytes are never altered by opening and saving it.
TEST(DecodeTextTest, EveryShortByteSequenceRoundTrips) {
    for (TextEncoding encoding : {TextEncoding::Gbk, TextEncoding::Utf8}) {
        for (int a = 0; a < 256; ++a) {
            std::string one(1, static_cast<char>(a));
            ASSERT_EQ(EncodeText(DecodeText(one, encoding), encoding), one) << a;
            for (int b = 0; b < 256; ++b) {
                std::string two = one + static_cast<char>(b);
                ASSERT_EQ(EncodeText(DecodeText(two, encoding), encoding), two) << a << " " << b;
            }
        }
    }
}

TEST(DecodeTextTest, RandomBytesRoundTrip) {
    std::mt19937 random(20240601);
    // Bytes that make interesting sequences in both encodings.
    const std::string alphabet =
        "a ;\t\r\n\x80\x81\x40\xB0\xA1\xD6\xD0\xE4\xB8\xAD\xEF\xBB\xBF\xF0\x9F\x98\xFE\xFF\xC0\xED";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 24);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        for (int k = length(random); k > 0; --k) bytes.push_back(alphabet[pick(random)]);
        for (TextEncoding encoding : {TextEncoding::Gbk, TextEncoding::Utf8}) {
            ASSERT_EQ(EncodeText(DecodeText(bytes, encoding), encoding), bytes);
        }
        TextEncoding detected = DetectEncoding(bytes);
        std::string expected = bytes;
        if (detected == TextEncoding::Utf8Bom && !bytes.starts_with("\xEF\xBB\xBF")) {
            expected = "\xEF\xBB\xBF" + bytes;
        }
        ASSERT_EQ(EncodeText(DecodeText(bytes, detected), detected), expected);
    }
}

struct UnencodableCase {
    const char* name;
    std::u16string text;
    TextEncoding encoding;
    std::size_t bad_index;
    std::string lossy;  // what EncodeText writes instead
};

TEST(EncodeTextTest, CharactersTheEncodingCannotHoldAreReported) {
    const UnencodableCase cases[] = {
        {"emoji in gbk", u"a\U0001F600b", TextEncoding::Gbk, 1, "a?b"},
        {"micro sign in gbk", u"1µs", TextEncoding::Gbk, 1, "1?s"},
        // iconv would drop a tag character without a word.
        {"tag character in gbk", u"x\U000E0041", TextEncoding::Gbk, 1, "x?"},
        {"lone high surrogate", u"a\xD800", TextEncoding::Utf8, 1, "a\xEF\xBF\xBD"},
        {"lone low surrogate that is no byte", u"\xDC41z", TextEncoding::Gbk, 0, "?z"},
        {"high surrogate before escape", u"\xD800x", TextEncoding::Utf8Bom, 0,
         "\xEF\xBB\xBF\xEF\xBF\xBDx"},
    };
    for (const auto& c : cases) {
        std::string bytes = "untouched";
        std::size_t bad = 99;
        EXPECT_FALSE(TryEncodeText(c.text, c.encoding, bytes, bad)) << c.name;
        EXPECT_EQ(bad, c.bad_index) << c.name;
        EXPECT_EQ(bytes, "untouched") << c.name;
        EXPECT_EQ(EncodeText(c.text, c.encoding), c.lossy) << c.name;
    }
    std::string bytes;
    std::size_t bad = 99;
    EXPECT_TRUE(TryEncodeText(u"a\U0001F600中", TextEncoding::Utf8, bytes, bad));
    EXPECT_EQ(bytes, "a\xF0\x9F\x98\x80\xE4\xB8\xAD");
    EXPECT_TRUE(TryEncodeText(u"中\xDCFF", TextEncoding::Gbk, bytes, bad));
    EXPECT_EQ(bytes, "\xD6\xD0\xFF");
}

// ---------------------------------------------------------------------------------------
// Lines

struct SplitCase {
    const char* name;
    std::u16string text;
    std::vector<std::u16string> lines;
};

TEST(SplitSourceLinesTest, SplitsAtEveryLineEndAndTrims) {
    const SplitCase cases[] = {
        {"empty text is one empty line", u"", {u""}},
        {"no line end", u"a", {u"a"}},
        {"final line end ends the line", u"a\r\n", {u"a"}},
        {"last line without end", u"a\r\nb", {u"a", u"b"}},
        {"mixed ends", u"a\rb\nc\r\nd", {u"a", u"b", u"c", u"d"}},
        {"empty lines", u"\r\n\r\n", {u"", u""}},
        {"LF CR is two ends", u"\n\r", {u"", u""}},
        {"CR CR LF is two ends", u"\r\r\n", {u"", u""}},
        {"blanks then tabs", u"a  \t \r\n", {u"a  "}},
        {"tab blank tab keeps the blank", u"x\t \t", {u"x\t "}},
        {"tabs after blanks go", u"x \t\t", {u"x "}},
        {"only blanks", u"    \n\t\t", {u"", u""}},
        {"leading blanks stay", u" \ta", {u" \ta"}},
        {"ideographic space is no blank", u"中\u3000", {u"中\u3000"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitSourceLines(c.text), c.lines) << c.name;
    }
}

// ---------------------------------------------------------------------------------------
// Files

struct FileCase {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
    std::vector<std::u16string> lines;
    std::string saved;
};

TEST_F(SourceFileTest, LoadsAndSavesInTheFilesOwnEncoding) {
    const FileCase cases[] = {
        {"gbk with mixed ends and trailing blanks",
         "; \xD6\xD0\xCE\xC4\r\nA = 1 \n\tB=2\t\r\xB0\xA1",
         TextEncoding::Gbk,
         {u"; 中文", u"A = 1", u"\tB=2", u"啊"},
         "; \xD6\xD0\xCE\xC4\r\nA = 1\r\n\tB=2\r\n\xB0\xA1\r\n"},
        {"utf-8 without mark",
         "; \xE4\xB8\xAD\xE6\x96\x87  \nA=1\n",
         TextEncoding::Utf8,
         {u"; 中文", u"A=1"},
         "; \xE4\xB8\xAD\xE6\x96\x87\r\nA=1\r\n"},
        {"utf-8 with mark",
         "\xEF\xBB\xBF"
         "A=1\r\n",
         TextEncoding::Utf8Bom,
         {u"A=1"},
         "\xEF\xBB\xBF"
         "A=1\r\n"},
        {"invalid bytes kept",
         "a\xFF\x81 b\r\n\xB0\r\n",
         TextEncoding::Gbk,
         {u"a\xDCFF\xDC81 b", u"\xDCB0"},
         "a\xFF\x81 b\r\n\xB0\r\n"},
        {"empty file", "", TextEncoding::Gbk, {u""}, "\r\n"},
        {"one line end", "\r\n", TextEncoding::Gbk, {u""}, "\r\n"},
    };
    for (const auto& c : cases) {
        fs::path path = dir_ / "test.QEL";
        WriteBytes(path, c.bytes);
        Document document;
        TextEncoding encoding = TextEncoding::Utf8;
        std::string error;
        ASSERT_TRUE(ReadSourceFile(path, document, encoding, error)) << c.name << ": " << error;
        EXPECT_EQ(encoding, c.encoding) << c.name;
        EXPECT_EQ(document.LineCount(), static_cast<std::int32_t>(c.lines.size())) << c.name;
        EXPECT_EQ(document.SourceLines[0], u"") << c.name;
        EXPECT_EQ(std::vector<std::u16string>(document.SourceLines.begin() + 1,
                                              document.SourceLines.end()),
                  c.lines)
            << c.name;
        ASSERT_TRUE(WriteSourceFile(path, document, encoding, error)) << c.name << ": " << error;
        EXPECT_EQ(ReadBytes(path), c.saved) << c.name;
        EXPECT_EQ(Names(), std::vector<std::string>{"test.QEL"}) << c.name;
    }
}

TEST_F(SourceFileTest, SavingTrimsTheLinesItWrites) {
    fs::path path = dir_ / "t.QEL";
    Document document = MakeDocument({u"x = 1 ;c  ", u"\t\t", u"y\t \t"});
    std::string error;
    ASSERT_TRUE(WriteSourceFile(path, document, TextEncoding::Gbk, error)) << error;
    EXPECT_EQ(ReadBytes(path), "x = 1 ;c\r\n\r\ny\t \r\n");
}

struct ReadErrorCase {
    const char* name;
    fs::path path;
    std::string words;  // what the sentence must say
};

TEST_F(SourceFileTest, ReadFailuresSayWhyAndTouchNothing) {
    WriteBytes(dir_ / "plain", "x");
    fs::create_directory(dir_ / "folder.QEL");
    ASSERT_EQ(mkfifo((dir_ / "pipe.QEL").c_str(), 0600), 0);
    const ReadErrorCase cases[] = {
        {"missing file", dir_ / "missing.QEL", "找不到文件"},
        {"missing folder", dir_ / "nowhere" / "x.QEL", "找不到文件"},
        {"parent is a file", dir_ / "plain" / "x.QEL", "找不到文件"},
        {"directory", dir_ / "folder.QEL", "是文件夹"},
        {"fifo", dir_ / "pipe.QEL", "不是普通文件"},
    };
    for (const auto& c : cases) {
        Document document = MakeDocument({u"keep"});
        TextEncoding encoding = TextEncoding::Utf8Bom;
        std::string error;
        EXPECT_FALSE(ReadSourceFile(c.path, document, encoding, error)) << c.name;
        EXPECT_NE(error.find(c.words), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(c.path.string()), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(document.LineCount(), 1) << c.name;
        EXPECT_EQ(document.Line(1), u"keep") << c.name;
        EXPECT_EQ(encoding, TextEncoding::Utf8Bom) << c.name;

        // The same failure and message from the reader that keeps the bytes.
        EncodedSource source;
        ASSERT_TRUE(ReadEncodedSource(dir_ / "plain", source, encoding, error)) << error;
        std::string encoded_error;
        EXPECT_FALSE(ReadEncodedSource(c.path, source, encoding, encoded_error)) << c.name;
        EXPECT_EQ(encoded_error, error) << c.name;
        EXPECT_EQ(source.LineCount(), 1) << c.name;
        EXPECT_EQ(source.Line(1), u"x") << c.name;
        encoding = TextEncoding::Utf8Bom;
    }
}

TEST_F(SourceFileTest, UnreadableFileIsReported) {
    if (geteuid() == 0) GTEST_SKIP() << "the administrator may read any file";
    fs::path path = dir_ / "secret.QEL";
    WriteBytes(path, "x");
    fs::permissions(path, fs::perms::none);
    Document document;
    TextEncoding encoding;
    std::string error;
    EXPECT_FALSE(ReadSourceFile(path, document, encoding, error));
    EXPECT_NE(error.find("权限"), std::string::npos) << error;
}

TEST_F(SourceFileTest, UnwritableFolderIsReported) {
    if (geteuid() == 0) GTEST_SKIP() << "the administrator may write in any folder";
    fs::path path = dir_ / "x.QEL";
    WriteBytes(path, "old\r\n");
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    std::string error;
    EXPECT_FALSE(WriteSourceFile(path, MakeDocument({u"new"}), TextEncoding::Gbk, error));
    fs::permissions(dir_, fs::perms::owner_all);
    EXPECT_NE(error.find("没有在文件夹"), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(path), "old\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"x.QEL"});
}

struct WriteErrorCase {
    const char* name;
    fs::path path;
    std::string words;
};

TEST_F(SourceFileTest, WriteFailuresSayWhyAndLeaveNoFiles) {
    WriteBytes(dir_ / "plain", "old");
    fs::create_directory(dir_ / "folder.QEL");
    const WriteErrorCase cases[] = {
        {"parent is a regular file", dir_ / "plain" / "x.QEL", "不是文件夹"},
        {"missing folder", dir_ / "nowhere" / "x.QEL", "不存在"},
        {"target is a directory", dir_ / "folder.QEL", "文件夹"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(WriteSourceFile(c.path, MakeDocument({u"A=1"}), TextEncoding::Gbk, error))
            << c.name;
        EXPECT_NE(error.find("无法保存文件"), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(c.words), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(Names(), (std::vector<std::string>{"folder.QEL", "plain"})) << c.name;
        EXPECT_EQ(ReadBytes(dir_ / "plain"), "old");
        EXPECT_TRUE(fs::is_directory(dir_ / "folder.QEL"));
    }
}

TEST_F(SourceFileTest, UnencodableCharacterFailsTheSaveAndNamesThePlace) {
    fs::path path = dir_ / "demo.QEL";
    WriteBytes(path, "old\r\n");
    Document document = MakeDocument({u"A=1", u"; 好\U0001F600"});
    std::string error;
    EXPECT_FALSE(WriteSourceFile(path, document, TextEncoding::Gbk, error));
    EXPECT_NE(error.find("第 2 行第 4 列"), std::string::npos) << error;
    EXPECT_NE(error.find("U+1F600"), std::string::npos) << error;
    EXPECT_NE(error.find("GBK"), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(path), "old\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"demo.QEL"});
    // The same document is fine in UTF-8.
    ASSERT_TRUE(WriteSourceFile(path, document, TextEncoding::Utf8, error)) << error;
    EXPECT_EQ(ReadBytes(path), "A=1\r\n; \xE5\xA5\xBD\xF0\x9F\x98\x80\r\n");
}

TEST_F(SourceFileTest, ReadOnlyFileIsNotReplaced) {
    fs::path path = dir_ / "ro.QEL";
    WriteBytes(path, "old\r\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    std::string error;
    EXPECT_FALSE(WriteSourceFile(path, MakeDocument({u"new"}), TextEncoding::Gbk, error));
    EXPECT_NE(error.find("只读"), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(path), "old\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"ro.QEL"});
}

// A write that fails half-way (here: the file size limit) leaves the old file as it was
// and removes the temporary file.
TEST_F(SourceFileTest, FailureWhileWritingKeepsTheOldFile) {
    fs::path path = dir_ / "big.QEL";
    WriteBytes(path, "old\r\n");
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    bool written = WriteFileAtomically(path, std::string(100000, 'x'), error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("无法保存文件"), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(path), "old\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"big.QEL"});
}

TEST_F(SourceFileTest, SavingKeepsPermissionsAndReplacesTheWholeFile) {
    fs::path path = dir_ / "p.QEL";
    WriteBytes(path, std::string(5000, 'z'));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "short", error)) << error;
    EXPECT_EQ(ReadBytes(path), "short");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(), std::vector<std::string>{"p.QEL"});
}

TEST_F(SourceFileTest, NewFileGetsTheUsualPermissions) {
    mode_t mask = umask(022);
    std::string error;
    bool written = WriteFileAtomically(dir_ / "n.HEX", ":00000001FF\r\n", error);
    umask(mask);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(fs::status(dir_ / "n.HEX").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST_F(SourceFileTest, SavingThroughALinkUpdatesTheLinkedFile) {
    fs::create_directory(dir_ / "real");
    WriteBytes(dir_ / "real" / "a.QEL", "old\r\n");
    fs::create_symlink(fs::path("real") / "a.QEL", dir_ / "link.QEL");
    std::string error;
    ASSERT_TRUE(
        WriteSourceFile(dir_ / "link.QEL", MakeDocument({u"new"}), TextEncoding::Gbk, error))
        << error;
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.QEL"));
    EXPECT_EQ(ReadBytes(dir_ / "real" / "a.QEL"), "new\r\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"link.QEL", "real"}));
}

// The temporary file must fit the file-name limit even when the target's name nearly
// fills it.
TEST_F(SourceFileTest, LongFileNameSaves) {
    std::string name(250, 'n');
    name += ".QEL";
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir_ / name, "x\r\n", error)) << error;
    EXPECT_EQ(ReadBytes(dir_ / name), "x\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{name});
}

// ---------------------------------------------------------------------------------------
// Reading line by line, writing piece by piece

// Reading splits the bytes first and decodes each line on its own; that must give the lines
// that decoding the whole text and then splitting it gives, also where a character of
// several bytes is cut by a line end or the file ends inside one.
TEST_F(SourceFileTest, ReadingGivesTheLinesOfTheDecodedText) {
    const std::string cases[] = {
        "\xD6\xD0\r\n\xCE\xC4",              // GBK 中 CR LF 文
        "a\x81\r\nb\x81",                    // GBK lead bytes before a line end and at the end
        "\x80\r\x80\n",                      // the euro sign of code page 936 before CR and LF
        "\xE4\xB8\xAD\r\n\xE6\x96",          // UTF-8 中, then a character cut by the end
        "\xEF\xBB\xBF\xE4\xB8\xAD \t\r\n ",  // byte-order mark, trailing blanks and tabs
        "\xEF\xBB\xBF",                      // only the mark
        "\r\r\n\n\r",
        "",
    };
    for (const std::string& bytes : cases) {
        const fs::path path = dir_ / "r.QEL";
        WriteBytes(path, bytes);
        Document d;
        TextEncoding encoding = TextEncoding::Gbk;
        std::string error;
        ASSERT_TRUE(ReadSourceFile(path, d, encoding, error)) << error;
        EXPECT_EQ(encoding, DetectEncoding(bytes));
        std::vector<std::u16string> expected = SplitSourceLines(DecodeText(bytes, encoding));
        EXPECT_EQ(std::vector<std::u16string>(d.SourceLines.begin() + 1, d.SourceLines.end()),
                  expected)
            << testing::PrintToString(bytes);
    }
}

TEST(TextEncoderTest, PiecesEncodeAsTheWhole) {
    const std::u16string text = u"1\t; 中文 \xDC81 \U0001F600 x\r\n2\tA = R0\r\n";
    for (TextEncoding encoding : {TextEncoding::Gbk, TextEncoding::Utf8}) {
        std::string pieces;
        TextEncoder encoder(encoding);
        std::size_t i = 0;
        while (i < text.size()) {
            std::size_t n = std::min<std::size_t>(3, text.size() - i);
            // Keep the surrogate pair of the emoji in one piece.
            if (i + n < text.size() && text[i + n - 1] >= 0xD800 && text[i + n - 1] <= 0xDBFF) ++n;
            encoder.Append(std::u16string_view(text).substr(i, n), pieces);
            i += n;
        }
        EXPECT_EQ(pieces, EncodeText(text, encoding));
    }
}

TEST_F(SourceFileTest, AtomicWriterPutsThePiecesInPlaceOnlyOnCommit) {
    const fs::path path = dir_ / "out.LIS";
    WriteBytes(path, "old");
    std::string error;
    std::string expected;
    {
        AtomicFileWriter out;
        ASSERT_TRUE(out.Open(path, error)) << error;
        // Small pieces that are gathered, pieces around the size the writer passes on
        // straight, empty ones and large ones, in a random mix.
        std::mt19937 random(64);
        std::uniform_int_distribution<int> kind(0, 3);
        std::uniform_int_distribution<std::size_t> around(1000, 3000);
        std::uniform_int_distribution<std::size_t> large(7000, 70000);
        for (int i = 0; i < 5000; ++i) {
            std::string piece =
                std::to_string(i) + std::string(static_cast<std::size_t>(i % 50), 'x') + "\r\n";
            if (i % 4 == 0) {
                switch (kind(random)) {
                    case 0:
                        piece.clear();
                        break;
                    case 1:
                        piece.resize(around(random), 'y');
                        break;
                    case 2:
                        piece.resize(large(random), 'z');
                        break;
                    default:
                        break;
                }
            }
            out.Write(piece);
            expected += piece;
        }
        EXPECT_EQ(ReadBytes(path), "old");  // nothing replaced yet
        ASSERT_TRUE(out.Commit(error, false)) << error;
    }
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_EQ(Names(), std::vector<std::string>{"out.LIS"});

    {
        AtomicFileWriter out;
        ASSERT_TRUE(out.Open(path, error)) << error;
        out.Write("new");
    }  // destroyed without Commit
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_EQ(Names(), std::vector<std::string>{"out.LIS"});

    AtomicFileWriter folder;
    EXPECT_FALSE(folder.Open(dir_, error));
    EXPECT_NE(error.find("这是一个文件夹"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------------------
// The fast paths (words of ASCII at a time, lines decoded in place, the code page learnt
// lazily) against the plain character-at-a-time conversions, on seeded random inputs.

// Bytes like a source's: runs of ASCII of every length (so that words of eight bytes start
// anywhere), line ends, blanks and tabs before them, GBK and UTF-8 characters, and bytes
// that are invalid in either encoding.
std::string RandomSourceBytes(std::mt19937& random, std::size_t pieces) {
    static const char* const kPieces[] = {
        "\r\n",
        "\n",
        "\r",
        " ",
        "\t",
        " \t ",
        "\xD6\xD0\xCE\xC4",  // GBK 中文
        "\xB1\xE0\xD2\xEB",  // GBK 编译
        "\x81\x40",
        "\xFE\xFE",          // GBK first and last pairs
        "\x80",              // the euro sign of code page 936
        "\xE4\xB8\xAD",      // UTF-8 中
        "\xF0\x9F\x98\x80",  // UTF-8 emoji
        "\xC3\xA9",          // UTF-8 e acute
        "\xEF\xBB\xBF",      // a byte-order mark, also in the middle
        "\xFF",
        "\xC0\x80",
        "\xED\xA0\x80",
        "\xE4\xB8",  // invalid in UTF-8
        "\x81",
        "\xB0 ",  // a GBK lead byte alone
    };
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> run(0, 40);
    std::uniform_int_distribution<int> ascii(0x20, 0x7E);
    std::uniform_int_distribution<int> any(0, 255);
    std::string bytes;
    for (std::size_t k = 0; k < pieces; ++k) {
        switch (kind(random)) {
            case 0:
            case 1:
                for (int n = run(random); n > 0; --n) bytes += static_cast<char>(ascii(random));
                break;
            case 2:
                bytes += kPieces[piece(random)];
                break;
            default:
                bytes += static_cast<char>(any(random));
                break;
        }
    }
    return bytes;
}

// Only ASCII, or only GBK and ASCII, or only UTF-8 and ASCII: so that every encoding is
// detected and decoded often, not just GBK.
std::string Restricted(const std::string& bytes, int mode) {
    if (mode == 0) return bytes;
    const std::u16string text = plain::Decode(bytes, TextEncoding::Gbk);
    std::string out;
    if (mode == 1) {
        plain::Encode(text, TextEncoding::Gbk, out);
    } else {
        std::u16string clean;
        for (char16_t c : text) {
            if (c < 0xDC80 || c > 0xDCFF) clean += c;
        }
        plain::Encode(clean, mode == 2 ? TextEncoding::Utf8 : TextEncoding::Utf8Bom, out);
    }
    return out;
}

TEST(FastPathTest, DetectingAndDecodingMatchThePlainWay) {
    std::mt19937 random(20261214);
    std::uniform_int_distribution<std::size_t> pieces(0, 60);
    for (int round = 0; round < 4000; ++round) {
        const std::string bytes = Restricted(RandomSourceBytes(random, pieces(random)), round % 4);
        ASSERT_EQ(DetectEncoding(bytes), plain::DetectEncoding(bytes))
            << testing::PrintToString(bytes);
        for (TextEncoding encoding :
             {TextEncoding::Gbk, TextEncoding::Utf8, TextEncoding::Utf8Bom}) {
            ASSERT_EQ(DecodeText(bytes, encoding), plain::Decode(bytes, encoding))
                << testing::PrintToString(bytes);
        }
    }
}

// Text as the editor may hold it: ASCII runs, Chinese, characters GBK lacks, kept invalid
// bytes, lone and paired surrogates; sometimes longer than the encoder's chunks.
std::u16string RandomText(std::mt19937& random, std::size_t pieces) {
    static const char16_t* const kPieces[] = {
        u"中文",   u"编译器", u"€",      u"µ",      u"é",  u"\U0001F600", u"\xDC81", u"\xDCFF",
        u"\xD800", u"\xDC00", u"\xDC41", u"\xFEFF", u"丂", u"\u3000",     u"\r\n",   u" \t",
    };
    std::uniform_int_distribution<int> kind(0, 4);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> run(0, 40);
    std::uniform_int_distribution<int> long_run(900, 2100);
    std::uniform_int_distribution<int> ascii(0x20, 0x7E);
    std::uniform_int_distribution<int> any(0x80, 0xFFFF);
    std::u16string text;
    for (std::size_t k = 0; k < pieces; ++k) {
        switch (kind(random)) {
            case 0:
                for (int n = run(random); n > 0; --n) text += static_cast<char16_t>(ascii(random));
                break;
            case 1:
                if (random() % 16 == 0) {
                    for (int n = long_run(random); n > 0; --n) {
                        text += static_cast<char16_t>(ascii(random));
                    }
                }
                break;
            case 2:
                text += static_cast<char16_t>(any(random));
                break;
            default:
                text += kPieces[piece(random)];
                break;
        }
    }
    return text;
}

TEST(FastPathTest, EncodingMatchesThePlainWay) {
    std::mt19937 random(936);
    std::uniform_int_distribution<std::size_t> pieces(0, 80);
    for (int round = 0; round < 3000; ++round) {
        const std::u16string text = RandomText(random, pieces(random));
        for (TextEncoding encoding :
             {TextEncoding::Gbk, TextEncoding::Utf8, TextEncoding::Utf8Bom}) {
            std::string expected;
            plain::Encode(text, encoding, expected);
            ASSERT_EQ(EncodeText(text, encoding), expected) << testing::PrintToString(ToUtf8(text));

            std::string bytes = "untouched", plain_bytes;
            std::size_t bad = 0, plain_bad = 0;
            const bool ok = plain::Encode(text, encoding, plain_bytes, &plain_bad);
            ASSERT_EQ(TryEncodeText(text, encoding, bytes, bad), ok);
            if (ok) {
                ASSERT_EQ(bytes, plain_bytes);
            } else {
                ASSERT_EQ(bad, plain_bad);
                ASSERT_EQ(bytes, "untouched");
            }

            // In random pieces (a surrogate pair kept whole) through one encoder.
            if (encoding == TextEncoding::Utf8Bom) continue;
            TextEncoder encoder(encoding);
            std::string pieces_bytes;
            std::uniform_int_distribution<std::size_t> cut(0, 50);
            for (std::size_t i = 0; i < text.size();) {
                std::size_t n = std::min(cut(random), text.size() - i);
                if (n > 0 && i + n < text.size() && text[i + n - 1] >= 0xD800 &&
                    text[i + n - 1] <= 0xDBFF && text[i + n] >= 0xDC00 && text[i + n] <= 0xDFFF) {
                    ++n;
                }
                encoder.Append(std::u16string_view(text).substr(i, n), pieces_bytes);
                i += n;
            }
            ASSERT_EQ(pieces_bytes, expected);
        }
    }
}

// Long texts are encoded in chunks; a surrogate pair, a lone surrogate or a character
// of several bytes at every place around a chunk's end comes out as in the plain way.
TEST(FastPathTest, EncodingAcrossChunkEnds) {
    const std::u16string tails[] = {
        u"\U0001F600",   u"\xD800\U0001F600", u"\xD800\xD800", u"\xDC00\xDC00",
        u"中\U0001F600", u"\xDC81\xD800",     u"é\xDFFF",      u"\U0001F600\U0001F600",
    };
    for (std::size_t before = 1015; before <= 1030; ++before) {
        for (const std::u16string& tail : tails) {
            for (std::size_t copies : {1, 1100}) {
                std::u16string text(before, u'x');
                for (std::size_t k = 0; k < copies; ++k) text += tail;
                for (TextEncoding encoding : {TextEncoding::Gbk, TextEncoding::Utf8}) {
                    std::string expected;
                    plain::Encode(text, encoding, expected);
                    ASSERT_EQ(EncodeText(text, encoding), expected) << before;
                    std::string bytes, plain_bytes;
                    std::size_t bad = 0, plain_bad = 0;
                    const bool ok = plain::Encode(text, encoding, plain_bytes, &plain_bad);
                    ASSERT_EQ(TryEncodeText(text, encoding, bytes, bad), ok);
                    if (!ok) {
                        ASSERT_EQ(bad, plain_bad);
                    }
                }
            }
        }
    }
}

TEST_F(SourceFileTest, ReadingMatchesThePlainWayOnRandomFiles) {
    std::mt19937 random(65535);
    std::uniform_int_distribution<std::size_t> pieces(0, 200);
    const fs::path path = dir_ / "random.QEL";
    for (int round = 0; round < 600; ++round) {
        const std::string bytes = Restricted(RandomSourceBytes(random, pieces(random)), round % 4);
        WriteBytes(path, bytes);
        Document d;
        TextEncoding encoding = TextEncoding::Gbk;
        std::string error;
        ASSERT_TRUE(ReadSourceFile(path, d, encoding, error)) << error;
        const TextEncoding expected_encoding = plain::DetectEncoding(bytes);
        ASSERT_EQ(encoding, expected_encoding);
        std::vector<std::u16string> expected =
            SplitSourceLines(plain::Decode(bytes, expected_encoding));
        expected.insert(expected.begin(), std::u16string());
        ASSERT_EQ(d.SourceLines, expected) << testing::PrintToString(bytes);
    }
}

// Every line of an EncodedSource against the Document ReadSourceFile makes of the same
// file, asked for in order, backwards, twice and at random (the view of one line must not
// depend on the line asked for before).
void ExpectSameLines(const fs::path& path, EncodedSource& source, std::mt19937& random,
                     const std::string& shown) {
    Document document;
    TextEncoding document_encoding = TextEncoding::Gbk;
    std::string error;
    ASSERT_TRUE(ReadSourceFile(path, document, document_encoding, error)) << error;
    TextEncoding encoding = TextEncoding::Gbk;
    ASSERT_TRUE(ReadEncodedSource(path, source, encoding, error)) << error;
    ASSERT_EQ(encoding, document_encoding) << shown;
    ASSERT_EQ(source.Encoding(), document_encoding) << shown;
    const std::int32_t count = document.LineCount();
    ASSERT_EQ(source.LineCount(), count) << shown;
    for (std::int32_t n = 1; n <= count; ++n) {
        ASSERT_EQ(source.Line(n), document.Line(n)) << "line " << n << " of " << shown;
        ASSERT_EQ(source.Line(n), document.Line(n)) << "line " << n << " again, of " << shown;
    }
    for (std::int32_t n = count; n >= 1; --n) {
        ASSERT_EQ(source.Line(n), document.Line(n)) << "line " << n << " of " << shown;
    }
    std::uniform_int_distribution<std::int32_t> any(1, count);
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t n = any(random);
        ASSERT_EQ(source.Line(n), document.Line(n)) << "line " << n << " of " << shown;
    }
    EXPECT_EQ(source.Line(0), u"");
    EXPECT_EQ(source.Line(count + 1), u"");
}

TEST_F(SourceFileTest, EncodedSourceHasTheLinesOfTheDocument) {
    std::mt19937 random(12657);
    std::uniform_int_distribution<std::size_t> pieces(0, 200);
    const fs::path path = dir_ / "random.QEL";
    // One source read again and again: nothing of an earlier file may show through. And
    // each file through windows of a few bytes, so that lines cross the windows' ends.
    EncodedSource source;
    for (int round = 0; round < 800; ++round) {
        std::string bytes = Restricted(RandomSourceBytes(random, pieces(random)), round % 4);
        if (round % 97 == 0) bytes.clear();
        WriteBytes(path, bytes);
        const std::string shown = testing::PrintToString(bytes);
        ASSERT_NO_FATAL_FAILURE(ExpectSameLines(path, source, random, shown));
        const std::size_t window = 1 + static_cast<std::size_t>(round % 40);
        EncodedSource small(window);
        ASSERT_NO_FATAL_FAILURE(
            ExpectSameLines(path, small, random, shown + ", window " + std::to_string(window)));
    }
}

TEST_F(SourceFileTest, LargeEncodedSourceHasTheLinesOfTheDocument) {
    // Files of a few hundred KB, many windows long, through windows of several sizes.
    std::mt19937 random(49152);
    const fs::path path = dir_ / "large.QEL";
    EncodedSource source;
    for (int round = 0; round < 8; ++round) {
        const std::string bytes =
            Restricted(RandomSourceBytes(random, 4000 + 3000 * round), round % 4);
        WriteBytes(path, bytes);
        const std::string shown = std::to_string(bytes.size()) + " bytes";
        ASSERT_NO_FATAL_FAILURE(ExpectSameLines(path, source, random, shown));
        EncodedSource small(1000 + 700 * static_cast<std::size_t>(round));
        ASSERT_NO_FATAL_FAILURE(ExpectSameLines(path, small, random, shown + ", small window"));
    }
}

TEST(PrefaultedBytesTest, BlocksOfEverySizeHoldWhatIsPutInThem) {
    for (std::size_t size : {1, 4096, 32 * 1024 - 1, 32 * 1024, 32 * 1024 + 1, 300 * 1024}) {
        PrefaultedBytes bytes(static_cast<char*>(AllocatePrefaulted(size)), PrefaultedFree{size});
        std::memset(bytes.get(), 0x5A, size);
        EXPECT_EQ(bytes[size - 1], 0x5A) << size;
    }
}

TEST_F(SourceFileTest, EncodedSourceHandlesEveryLineEnd) {
    // Each case is run with every line end and with blanks and tabs at the ends.
    const char* const ends[] = {"\r\n", "\n", "\r", "\n\r", "\r\r\n", "\n\n"};
    const char* const tails[] = {"", " ", "\t", " \t", "\t ", " \t \t  "};
    const char* const texts[] = {"", "a", "\xD6\xD0", "\xE4\xB8\xAD", "\xEF\xBB\xBF", "\xFF"};
    std::mt19937 random(7);
    const fs::path path = dir_ / "ends.QEL";
    EncodedSource source;
    for (const char* end : ends) {
        for (const char* tail : tails) {
            for (const char* text : texts) {
                for (const std::string& bytes :
                     {std::string(text) + tail + end, std::string(end) + text + tail,
                      std::string(text) + tail + end + text + tail,
                      std::string(text) + tail + end + end + text,
                      std::string("\xEF\xBB\xBF") + end + text + tail + end}) {
                    WriteBytes(path, bytes);
                    const std::string shown = testing::PrintToString(bytes);
                    ASSERT_NO_FATAL_FAILURE(ExpectSameLines(path, source, random, shown));
                    // Windows that end inside a CR LF, a character or the mark.
                    for (std::size_t window : {1, 2, 3, 4, 5}) {
                        EncodedSource small(window);
                        ASSERT_NO_FATAL_FAILURE(ExpectSameLines(
                            path, small, random, shown + ", window " + std::to_string(window)));
                    }
                }
            }
        }
    }
}

TEST_F(SourceFileTest, EncodedSourceMatchesOnFuzzInputs) {
    std::mt19937 random(3);
    EncodedSource source;
    int files = 0;
    for (const char* folder : {"fuzz/regressions/source_file", "fuzz/corpus/source_file"}) {
        const fs::path from = fs::path(QEL_SOURCE_DIR) / folder;
        if (!fs::is_directory(from)) continue;
        for (const auto& entry : fs::directory_iterator(from)) {
            if (!entry.is_regular_file()) continue;
            ++files;
            ASSERT_NO_FATAL_FAILURE(
                ExpectSameLines(entry.path(), source, random, entry.path().string()));
        }
    }
    EXPECT_GT(files, 0);
}

// The file is read again as the lines are asked for: a file cut short or rewritten by
// another program meanwhile gives lines of what it then holds (what was cut off as zero
// bytes), never a crash.
TEST_F(SourceFileTest, EncodedSourceOfAFileChangedSinceSurvives) {
    const fs::path path = dir_ / "changing.QEL";
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += "A=R" + std::to_string(i % 8) + " ; line\r\n";
    WriteBytes(path, bytes);
    EncodedSource source(4096);
    TextEncoding encoding = TextEncoding::Gbk;
    std::string error;
    ASSERT_TRUE(ReadEncodedSource(path, source, encoding, error)) << error;
    ASSERT_EQ(source.LineCount(), 3000);
    EXPECT_EQ(source.Line(2999), u"A=R6 ; line");
    fs::resize_file(path, 1000);
    EXPECT_EQ(source.Line(1), u"A=R0 ; line");
    EXPECT_EQ(source.Line(3000), std::u16string(13, u'\0'));  // its break cut off too
    WriteBytes(path, "\xFF\xFE");
    for (std::int32_t n = 1; n <= source.LineCount(); ++n) {
        EXPECT_LE(source.Line(n).size(), 13u) << n;
    }
}

TEST(EncodedSourceTest, NewSourceIsOneEmptyLine) {
    EncodedSource source;
    EXPECT_EQ(source.LineCount(), 1);
    EXPECT_EQ(source.Line(1), u"");
    EXPECT_EQ(source.Line(2), u"");
}

TEST_F(SourceFileTest, SavingMatchesThePlainWayOnRandomDocuments) {
    std::mt19937 random(1252);
    std::uniform_int_distribution<std::size_t> lines(1, 12);
    std::uniform_int_distribution<std::size_t> pieces(0, 10);
    const fs::path path = dir_ / "saved.QEL";
    for (int round = 0; round < 400; ++round) {
        std::vector<std::u16string> text;
        for (std::size_t n = lines(random); n > 0; --n) {
            std::u16string line = RandomText(random, pieces(random));
            std::erase_if(line, [](char16_t c) { return c == u'\r' || c == u'\n'; });
            text.push_back(line);
        }
        const Document d = MakeDocument(text);
        for (TextEncoding encoding :
             {TextEncoding::Gbk, TextEncoding::Utf8, TextEncoding::Utf8Bom}) {
            std::string expected = encoding == TextEncoding::Utf8Bom ? "\xEF\xBB\xBF" : "";
            bool ok = true;
            for (const std::u16string& line : text) {
                std::string bytes;
                std::size_t bad = 0;
                if (!plain::Encode(
                        SplitSourceLines(line)[0],
                        encoding == TextEncoding::Utf8Bom ? TextEncoding::Utf8 : encoding, bytes,
                        &bad)) {
                    ok = false;
                    break;
                }
                expected += bytes + "\r\n";
            }
            std::string error;
            fs::remove(path);
            ASSERT_EQ(WriteSourceFile(path, d, encoding, error), ok) << error;
            if (ok) {
                ASSERT_EQ(ReadBytes(path), expected);
            } else {
                ASSERT_FALSE(fs::exists(path));
                ASSERT_NE(error.find("不能用"), std::string::npos) << error;
            }
        }
    }
}

}  // namespace
}  // namespace qel
