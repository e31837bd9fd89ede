/*
 * Tests recovery copies: the WTF-8 form of text, the file format, the file names, the folder, and
 * finding copies on disk. ToWtf8 and FromWtf8 keep lone surrogates, so text holding escaped bytes
 * of an invalid file survives. FormatRecoveryCopy writes a header of path, encoding, time, pid and
 * length, then the text. ParseRecoveryCopy reads that back and rejects anything damaged.
 * FindCopiesOf and FindOrphanedUntitledCopies read such files from a folder, and the orphan search
 * uses platform::ProcessRunning on the recorded pid.
 */
#include "common/recovery_copy.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/platform/process.h"
#include "common/text.h"
#include "support/files.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing_files::ReadBytes;
using testing_files::WriteBytes;

// --- WTF-8 -----------------------------------------------------------------------------

TEST(Wtf8Test, KeepsLoneSurrogatesAndPairs) {
    struct Case {
        std::u16string Text;
        std::string Bytes;
    };
    const std::vector<Case> cases = {
        {u"", ""},
        {u"MOV A,#1", "MOV A,#1"},
        {u"中", "\xE4\xB8\xAD"},
        {u"😀", "\xF0\x9F\x98\x80"},
        // Bytes kept from an invalid file, and a lone high surrogate at the end.
        {u"\xDC81\xDCFF", "\xED\xB2\x81\xED\xB3\xBF"},
        {u"a\xD83D", "a\xED\xA0\xBD"},
        // A low surrogate before a high one is no pair: two forms of their own.
        {u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},
    };
    // Each case must encode to its bytes and decode back to its text. The result starts as "junk"
    // to show that FromWtf8 replaces its output rather than appending to it.
    for (const Case& c : cases) {
        EXPECT_EQ(ToWtf8(c.Text), c.Bytes);
        std::u16string back = u"junk";
        ASSERT_TRUE(FromWtf8(c.Bytes, back)) << c.Bytes;
        EXPECT_EQ(back, c.Text);
    }
    // Plain UTF-8 has no room for a lone surrogate.
    EXPECT_EQ(ToUtf8(u"\xDC81"), "\xEF\xBF\xBD");
}

// Each of these must fail to decode. The last one is a surrogate pair written as two three-byte
// forms. It is rejected even though each half alone is accepted above, so a pair has exactly one
// accepted form.
TEST(Wtf8Test, RejectsWhatItCannotHaveWritten) {
    for (const std::string& bytes : {
             std::string("\xE4\xB8"),                  // cut short
             std::string("\xE4\xB8\xFF"),              // bad continuation
             std::string("\xC1\x81"),                  // overlong
             std::string("\xF4\x90\x80\x80"),          // above U+10FFFF
             std::string("\x80"),                      // continuation alone
             std::string("\xED\xA0\xBD\xED\xB8\x80"),  // a pair as two forms
         }) {
        std::u16string text;
        EXPECT_FALSE(FromWtf8(bytes, text)) << bytes;
    }
}

// --- The format ----------------------------------------------------------------------------

TEST(RecoveryCopyTest, FormatRoundTrip) {
    // The copies cover a non-ASCII path, an empty path and text, a path holding a backslash,
    // newline and CR, and text with lone surrogates. The text is always last in the file, as
    // WTF-8, after a header that begins with the version line and the path.
    const std::vector<RecoveryCopy> copies = {
        {"/a/b.QEL", TextEncoding::Gbk, 1797260400123, 4242, u"MOV A,#1\r\nRET"},
        {"/文件/程序.QEL", TextEncoding::Utf8, 1, 1, u"; 注释 😀\r\n\tA=1"},
        {"", TextEncoding::Utf8Bom, 0, 99, u""},
        {"/x\\y\nz\r.QEL", TextEncoding::Gbk, 5, 7, u"\r\n\r\n"},
        {"/p", TextEncoding::Gbk, 5, 7, u"中\xDC81\xDCFF😀"},
    };
    for (const RecoveryCopy& copy : copies) {
        const std::string bytes = FormatRecoveryCopy(copy);
        EXPECT_TRUE(bytes.starts_with("QEL-RECOVERY 1\npath: "));
        EXPECT_TRUE(bytes.ends_with(ToWtf8(copy.Text)));
        RecoveryCopy read;
        std::string error;
        ASSERT_TRUE(ParseRecoveryCopy(bytes, read, error)) << error;
        EXPECT_EQ(read.SourcePath, copy.SourcePath);
        EXPECT_EQ(read.Encoding, copy.Encoding);
        EXPECT_EQ(read.TimeMs, copy.TimeMs);
        EXPECT_EQ(read.Pid, copy.Pid);
        EXPECT_EQ(read.Text, copy.Text);
    }
}

// Replaces only the first match and returns the text unchanged when there is none. The damage test
// catches such a miss with its ASSERT_NE.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(RecoveryCopyTest, DamagedCopiesAreRejected) {
    // The text "AB中" takes 2 + 3 = 5 bytes in WTF-8, so the header says "length: 5". A byte cut
    // from or added to the end breaks that count.
    const std::string good = FormatRecoveryCopy({"/p.QEL", TextEncoding::Gbk, 5, 7, u"AB中"});
    // In order: empty input, an unknown version, a byte short, a byte too many, no text part, a
    // missing field, an unknown encoding name, a bad number, a negative length, a field without
    // its colon, a bare backslash in the path, and bad WTF-8 in the text. The round trip above
    // shows that a real backslash in a path is written another way.
    const std::vector<std::string> damaged = {
        "",
        Replaced(good, "RECOVERY 1", "RECOVERY 9"),
        good.substr(0, good.size() - 1),
        good + "x",
        good.substr(0, good.find("\n\n")),
        Replaced(good, "encoding: GBK\n", ""),
        Replaced(good, "pid: 7\n", ""),
        Replaced(good, "GBK", "EBCDIC"),
        Replaced(good, "time: 5", "time: 5x"),
        Replaced(good, "length: 5", "length: -5"),
        Replaced(good, "pid: 7", "pid 7"),
        Replaced(good, "/p.QEL", "/p\\q.QEL"),
        Replaced(good, "\xE4\xB8\xAD", "\xE4\xB8\xFF"),
        Replaced(good, "AB", "\xC1\x81"),
    };
    // Each damaged input must differ from the good one. The parse must fail with a message and
    // leave read.Text as it was, which shows nothing is written before the whole copy checks out.
    for (const std::string& bytes : damaged) {
        ASSERT_NE(bytes, good);
        RecoveryCopy read;
        read.Text = u"untouched";
        std::string error;
        EXPECT_FALSE(ParseRecoveryCopy(bytes, read, error)) << bytes;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(read.Text, u"untouched");
    }
}

// --- Names and folder --------------------------------------------------------------------

TEST(RecoveryCopyTest, FileNames) {
    // The name depends only on the path: the same path gives the same name, and another folder
    // gives another name. With a pid, the 7 characters of ".qelrec" give way to ".99.qelrec", so
    // "…-prog.QEL.qelrec" becomes "…-prog.QEL.99.qelrec".
    const std::string a = RecoveryFileName("/home/u/prog.QEL");
    EXPECT_EQ(RecoveryFileName("/home/u/prog.QEL"), a);
    EXPECT_TRUE(a.ends_with("-prog.QEL.qelrec"));
    EXPECT_NE(RecoveryFileName("/home/v/prog.QEL"), a);
    EXPECT_EQ(RecoveryFileName("/home/u/prog.QEL", 99), a.substr(0, a.size() - 7) + ".99.qelrec");
    EXPECT_NE(UntitledRecoveryFileName(1), UntitledRecoveryFileName(2));
    // A long name of Chinese characters is cut whole characters at a time.
    std::string long_name = "/d/";
    for (int i = 0; i < 100; ++i) long_name += "程";
    const std::string cut = RecoveryFileName(long_name, 4194304);
    EXPECT_LT(cut.size(), 255u);
    std::u16string decoded;
    EXPECT_TRUE(FromWtf8(cut, decoded));
    EXPECT_NE(decoded.find(u"程程"), std::u16string::npos);
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    // Keeps the earlier value if there was one, so the destructor can restore it, or unset the
    // variable if there was none. Only the pointer to the name is kept, so the name must outlive
    // the object; string literals do.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// An absolute XDG_STATE_HOME is used as given. An empty or relative one falls back to HOME
// followed by .local/state.
TEST(RecoveryCopyTest, FolderFollowsTheEnvironment) {
    const ScopedEnv home("HOME", "/home/someone");
    {
        const ScopedEnv state("XDG_STATE_HOME", "/state");
        EXPECT_EQ(RecoveryFolder(), fs::path("/state/qel-ide/recovery"));
    }
    for (const char* unusable : {"", "relative/dir"}) {
        const ScopedEnv state("XDG_STATE_HOME", unusable);
        EXPECT_EQ(RecoveryFolder(), fs::path("/home/someone/.local/state/qel-ide/recovery"));
    }
}

// --- Finding copies ------------------------------------------------------------------------

class RecoveryFolderTest : public ::testing::Test {
  protected:
    // mkdtemp fills in the XXXXXX of the pattern in place and creates the folder, so each test has
    // a folder of its own.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qel_recovery_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    void Put(const std::string& name, const RecoveryCopy& copy) {
        WriteBytes(folder_ / name, FormatRecoveryCopy(copy));
    }
    fs::path folder_;
};

// Two readable copies of the path are written (pid 11 at time 100, no pid at time 300), plus junk
// under pid 12. Another document's copy sits under pid 13, and a copy of q.QEL under its own name.
// Only the three files of this path's names holding this path or junk are found: the time-300 copy
// first, then the time-100 copy, and the junk last, with no Copy and an Error. A missing folder
// gives an empty list.
TEST_F(RecoveryFolderTest, CopiesOfADocument) {
    const std::string path = "/work/p.QEL";
    Put(RecoveryFileName(path, 11), {path, TextEncoding::Gbk, 100, 11, u"old"});
    Put(RecoveryFileName(path), {path, TextEncoding::Gbk, 300, 1, u"new"});
    WriteBytes(folder_ / RecoveryFileName(path, 12), "junk");
    // A name of the same hash that holds another document's copy is not this one's.
    Put(RecoveryFileName(path, 13), {"/else.QEL", TextEncoding::Gbk, 200, 13, u"else"});
    Put(RecoveryFileName("/work/q.QEL"), {"/work/q.QEL", TextEncoding::Gbk, 400, 1, u"other"});

    const std::vector<FoundCopy> found = FindCopiesOf(folder_, path);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].File, folder_ / RecoveryFileName(path));
    EXPECT_EQ(found[0].Copy->Text, u"new");
    EXPECT_EQ(found[1].File, folder_ / RecoveryFileName(path, 11));
    EXPECT_EQ(found[2].File, folder_ / RecoveryFileName(path, 12));
    EXPECT_FALSE(found[2].Copy);
    EXPECT_FALSE(found[2].Error.empty());
    EXPECT_TRUE(FindCopiesOf(folder_ / "missing", path).empty());
}

// A child that has ended but that its parent has not collected yet (a zombie), as a process
// killed a moment ago is until whoever started it notices.
class EndedChild {
  public:
    // The child exits at once. waitid with WNOWAIT waits for that end but leaves the child
    // uncollected, so its pid stays taken and cannot pass to a new process during the test. The
    // destructor collects it.
    EndedChild() {
        pid_ = ::fork();
        if (pid_ == 0) ::_exit(0);
        // Waits for the end without collecting the child.
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    }
    ~EndedChild() { ::waitpid(pid_, nullptr, 0); }
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// ProcessRunning must say no to the ended child and to 0, and yes to this process and its parent.
// Untitled copies are written for all three pids, plus a named document's copy under an untitled
// name. Only the ended child's copy is an orphan. Formatting the found copy again must give the
// file's bytes, so parsing lost nothing.
TEST_F(RecoveryFolderTest, OrphanedUntitledCopies) {
    const EndedChild ended;
    ASSERT_GT(ended.Pid(), 0);
    EXPECT_FALSE(platform::ProcessRunning(ended.Pid()));
    EXPECT_TRUE(platform::ProcessRunning(::getpid()));
    EXPECT_TRUE(platform::ProcessRunning(::getppid()));
    EXPECT_FALSE(platform::ProcessRunning(0));
    for (const std::int64_t pid :
         {std::int64_t{::getpid()}, std::int64_t{::getppid()}, std::int64_t{ended.Pid()}}) {
        Put(UntitledRecoveryFileName(pid), {"", TextEncoding::Gbk, 1, pid, u"t"});
    }
    // A named document's copy under an untitled name is not an untitled copy.
    Put(UntitledRecoveryFileName(0x3FFFFFF0), {"/named.QEL", TextEncoding::Gbk, 1, 1, u"n"});
    const std::vector<FoundCopy> found = FindOrphanedUntitledCopies(folder_);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].File, folder_ / UntitledRecoveryFileName(ended.Pid()));
    EXPECT_EQ(ReadBytes(found[0].File), FormatRecoveryCopy(*found[0].Copy));
}

}  // namespace
}  // namespace qel
