/*
 * Tests reading and saving source files. DetectEncoding chooses GBK, UTF-8 or UTF-8 with a mark
 * from the bytes. DecodeText keeps each invalid byte as a low surrogate of 0xDC00 plus the byte,
 * and EncodeText writes it back as that byte, so opening and saving never changes bytes it cannot
 * decode. SplitSourceLines cuts text at every line end and trims trailing blanks and tabs. The
 * file functions read and save through a temporary file, and the fixture's folder listing shows
 * that none is left behind; ReadSourceText is checked to give the same lines as the document.
 */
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
    // Write permission is given back first so that remove_all can delete entries even if a test
    // left the folder locked. Errors are collected in ec rather than thrown.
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

// A mark wins even when invalid bytes follow it. Text with no mark that is valid UTF-8 and holds
// any non-ASCII character is UTF-8. Empty text, ASCII text and anything with a single invalid
// UTF-8 sequence (overlong, encoded surrogate, above U+10FFFF, cut short, or one stray byte) is
// GBK.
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

// An invalid byte b becomes U+DC00+b: 0xFF gives U+DCFF. A GBK lead byte without a valid trail
// becomes an escape, and the next byte is decoded on its own, so "\x81 x" gives U+DC81, a blank
// and x. The four-byte GB18030 form is not read: each 0x81 is escaped and each 0x30 stays "0". A
// mark read as plain UTF-8 stays in the text as U+FEFF.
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
    // 2 encodings times (256 + 65536) byte sequences, each decoded and encoded again.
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
    // A fixed seed keeps the 3000 random texts the same on every run. The alphabet mixes ASCII,
    // line ends, GBK lead and trail bytes, UTF-8 starts and continuations, and the bytes of the
    // mark, so random texts often hold sequences that are cut short or invalid.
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
        // Also under the detected encoding, as opening a file does; a mark is only added if the
        // detected encoding writes one and the bytes lacked it.
        TextEncoding detected = DetectEncoding(bytes);
        std::string expected = bytes;
        if (detected == TextEncoding::Utf8Bom && !bytes.starts_with("\xEF\xBB\xBF")) {
            expected = "\xEF\xBB\xBF" + bytes;
        }
        ASSERT_EQ(EncodeText(DecodeText(bytes, detected), detected), expected);
    }
}

// bad_index is the UTF-16 index of the first unit that cannot be written: in "a\U0001F600b" that
// is 1, the high surrogate. lossy is what EncodeText writes instead: "?" for GBK, and the three
// bytes of U+FFFD for UTF-8.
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
    // On failure TryEncodeText leaves bytes as they were and sets bad. EncodeText writes the
    // replacement instead of failing.
    for (const auto& c : cases) {
        std::string bytes = "untouched";
        std::size_t bad = 99;
        EXPECT_FALSE(TryEncodeText(c.text, c.encoding, bytes, bad)) << c.name;
        EXPECT_EQ(bad, c.bad_index) << c.name;
        EXPECT_EQ(bytes, "untouched") << c.name;
        EXPECT_EQ(EncodeText(c.text, c.encoding), c.lossy) << c.name;
    }
    // UTF-8 can hold the emoji, and GBK writes the escape U+DCFF back as byte 0xFF.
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

// CR, LF and CRLF each end one line, while LF followed by CR is two ends. A final line end adds no
// empty line, and empty text is one empty line. The trimming cases fit this rule: trailing blanks
// go first, then the tabs before them, and blanks before those tabs stay. So "a  \t " loses " "
// and then "\t", leaving "a  ", while "x\t \t" only loses its last tab. U+3000 counts as no blank.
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

// The encoding starts as Utf8 so that a reader which leaves it alone would fail the GBK cases.
// Saving writes CRLF after every line, the last one included, so an empty file comes back as one
// "\r\n". The listing after each save must hold only the target.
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
        EXPECT_EQ(document.Size(), static_cast<std::int32_t>(c.lines.size())) << c.name;
        EXPECT_EQ(document.Lines, c.lines) << c.name;
        ASSERT_TRUE(WriteSourceFile(path, document, encoding, error)) << c.name << ": " << error;
        EXPECT_EQ(ReadBytes(path), c.saved) << c.name;
        EXPECT_EQ(Names(), std::vector<std::string>{"test.QEL"}) << c.name;
    }
}

// Saving trims lines the same way reading does: "\t\t" becomes an empty line and "y\t \t" keeps
// its blank.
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

// Each failure must name its cause and the path, and leave the document and encoding as they were.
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
        EXPECT_EQ(document.Size(), 1) << c.name;
        EXPECT_EQ(document[0], u"keep") << c.name;
        EXPECT_EQ(encoding, TextEncoding::Utf8Bom) << c.name;

        // The same failure and message from the reader that keeps the bytes.
        SourceText source;
        // "plain" is read first so that source holds the line "x". The failing read must then keep
        // that line and give the same message as ReadSourceFile.
        ASSERT_TRUE(ReadSourceText(dir_ / "plain", source, error)) << error;
        std::string text_error;
        EXPECT_FALSE(ReadSourceText(c.path, source, text_error)) << c.name;
        EXPECT_EQ(text_error, error) << c.name;
        EXPECT_EQ(source.Size(), 1) << c.name;
        EXPECT_EQ(source.At(0), u"x") << c.name;
    }
}

// Root may read any file, so the check would prove nothing there.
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
    // With read and execute only, no file can be created in the folder, so no temporary file can
    // be made. Permissions are given back right after the call, before the checks.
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

// No write may create a file or touch the existing ones, whichever way the target's path is wrong.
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

// The column counts characters from 1: ";" is 1, the blank 2, "好" 3 and the emoji 4. The message
// names the line, the column, the code point and the encoding, and the old file stays as it was.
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

// Replacing a file by renaming over it needs only a writable folder, and this folder is writable,
// so the refusal must come from the file's own mode.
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

// Replacing 5000 bytes with 5 must leave no old tail, and the file's mode stays owner read/write
// plus group read.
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

// With umask 022 a new file is expected to get mode 0644. The old mask is set back right after the
// call.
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

// The link must stay a link and the file it points to gets the new text; only the link and the
// real folder remain at the top.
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
// Reading line by line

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
        EXPECT_EQ(std::vector<std::u16string>(d.Lines.begin(), d.Lines.end()), expected)
            << testing::PrintToString(bytes);
    }
}

// The reader the compiler uses gives the lines the document gets, decoded one at a time,
// whichever line is asked for before; outside the lines an empty one.
TEST_F(SourceFileTest, SourceTextHasTheLinesOfTheDocument) {
    const std::string cases[] = {
        "A=1\r\n\xD6\xD0 \t\r\n\xFF",
        "\xEF\xBB\xBF\xE4\xB8\xAD\n\nx\r",
        "\r\r\n\n\r",
        "",
    };
    for (const std::string& bytes : cases) {
        const fs::path path = dir_ / "s.QEL";
        WriteBytes(path, bytes);
        Document document;
        TextEncoding encoding = TextEncoding::Gbk;
        std::string error;
        ASSERT_TRUE(ReadSourceFile(path, document, encoding, error)) << error;
        SourceText source;
        ASSERT_TRUE(ReadSourceText(path, source, error)) << error;
        EXPECT_EQ(source.Encoding(), encoding);
        ASSERT_EQ(source.Size(), document.Size()) << testing::PrintToString(bytes);
        for (std::int32_t k = source.Size() - 1; k >= 0; --k) {
            EXPECT_EQ(source.At(k), document[k]) << k << testing::PrintToString(bytes);
        }
        EXPECT_EQ(source.At(-1), u"");
        EXPECT_EQ(source.At(source.Size()), u"");
    }
}

// A SourceText never read is like an empty file: one empty line.
TEST(SourceTextTest, NewSourceIsOneEmptyLine) {
    SourceText source;
    EXPECT_EQ(source.Size(), 1);
    EXPECT_EQ(source.At(0), u"");
}

}  // namespace
}  // namespace qel
