// Outputs written over the spare the last commit left: the target always holds a whole
// file, the spare is only ever a file of ours alone, and nothing else is written over.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/source_file.h"
#include "support/files.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing_files::FolderNames;
using testing_files::ReadBytes;
using testing_files::WriteBytes;

ino_t Inode(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class SpareFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qel_spare_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        target_ = dir_ / "out.LIS";
        spare_ = dir_ / ".out.LIS~";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::vector<std::string> Names() const { return FolderNames(dir_); }
    // One output written in two pieces, as the compiler writes its outputs.
    void Save(const std::string& bytes, bool keep_spare = true) {
        AtomicFileWriter out;
        std::string error;
        ASSERT_TRUE(out.Open(target_, error, keep_spare)) << error;
        out.Write(bytes.substr(0, bytes.size() / 2));
        out.Write(bytes.substr(bytes.size() / 2));
        ASSERT_TRUE(out.Commit(error, false)) << error;
    }

    fs::path dir_;
    fs::path target_;
    fs::path spare_;
};

// Each commit leaves the new text in the target and the one before in the spare; from the
// third on, the new text is written over the spare in place (same file), whether it is
// longer or shorter than what the spare held.
TEST_F(SpareFileTest, EachCommitSwapsTheTargetWithTheSpare) {
    const std::string texts[] = {
        std::string(100000, 'a'), std::string(3000, 'b'), std::string(250000, 'c'),
        std::string(10, 'd'),     std::string(10, 'e'),   std::string(70000, 'f'),
    };
    Save(texts[0]);
    EXPECT_EQ(Names(), std::vector<std::string>{"out.LIS"});
    for (std::size_t i = 1; i < std::size(texts); ++i) {
        const ino_t spare_before = Inode(spare_);
        const ino_t target_before = Inode(target_);
        Save(texts[i]);
        EXPECT_EQ(ReadBytes(target_), texts[i]) << i;
        EXPECT_EQ(ReadBytes(spare_), texts[i - 1]) << i;
        EXPECT_EQ(Inode(spare_), target_before) << i;
        if (i >= 2) {
            EXPECT_EQ(Inode(target_), spare_before) << i;
        }
        EXPECT_EQ(Names(), (std::vector<std::string>{".out.LIS~", "out.LIS"})) << i;
    }
}

// The target keeps its permissions when its text comes from the spare.
TEST_F(SpareFileTest, TheTargetKeepsItsPermissions) {
    Save("one");
    Save("two");
    fs::permissions(target_, fs::perms(0640));
    Save("three");
    EXPECT_EQ(ReadBytes(target_), "three");
    EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, fs::perms(0640));
}

// Whatever stands at the spare's name that is not a plain file of ours alone is neither
// written over nor followed; the commit still puts the whole text in place.
TEST_F(SpareFileTest, OnlyAPlainFileOfOursAloneIsWrittenOver) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& spare, const fs::path& other);
    };
    const Case cases[] = {
        {"second name of another file",
         [](const fs::path& spare, const fs::path& other) { fs::create_hard_link(other, spare); }},
        {"symbolic link",
         [](const fs::path& spare, const fs::path& other) { fs::create_symlink(other, spare); }},
        {"folder", [](const fs::path& spare, const fs::path&) { fs::create_directory(spare); }},
        {"FIFO (opening it for writing would wait)",
         [](const fs::path& spare, const fs::path&) {
             ASSERT_EQ(::mkfifo(spare.c_str(), 0600), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path other = dir_ / "other.txt";
        WriteBytes(other, "not the compiler's");
        WriteBytes(target_, "old");
        c.make(spare_, other);
        Save(std::string(5000, 'n'));
        Save(std::string(7000, 'm'));
        EXPECT_EQ(ReadBytes(target_), std::string(7000, 'm'));
        EXPECT_EQ(ReadBytes(other), "not the compiler's");
        // No temporary file was left beside them.
        EXPECT_EQ(Names(), (std::vector<std::string>{".out.LIS~", "other.txt", "out.LIS"}));
        std::error_code ec;
        fs::remove_all(spare_, ec);
        fs::remove(other, ec);
    }
}

// A target with a second name is replaced, and that name keeps the old text: the old file
// does not become the spare, which would be written over by the next commit.
TEST_F(SpareFileTest, ATargetWithASecondNameIsNotKept) {
    Save("first");
    Save("second");  // a spare exists from here on
    const fs::path other = dir_ / "copy.LIS";
    fs::create_hard_link(target_, other);
    Save("third");
    EXPECT_EQ(ReadBytes(target_), "third");
    EXPECT_EQ(ReadBytes(other), "second");
    EXPECT_EQ(Names(), (std::vector<std::string>{"copy.LIS", "out.LIS"}));
    Save("fourth");
    EXPECT_EQ(ReadBytes(other), "second");
    EXPECT_EQ(ReadBytes(target_), "fourth");
}

// Two writers at once: one takes the spare, the other a new temporary file; the last
// commit wins, whole, and no file is left over.
TEST_F(SpareFileTest, TwoWritersAtOnceEachCommitAWholeFile) {
    for (bool spare_writer_first : {true, false}) {
        SCOPED_TRACE(spare_writer_first ? "spare committed first" : "spare committed last");
        Save("one");
        Save("two");
        AtomicFileWriter a;
        AtomicFileWriter b;
        std::string error;
        ASSERT_TRUE(a.Open(target_, error, true)) << error;
        ASSERT_TRUE(b.Open(target_, error, true)) << error;
        const std::string text_a(40000, 'a');
        const std::string text_b(30000, 'b');
        a.Write(text_a);
        b.Write(text_b);
        EXPECT_EQ(ReadBytes(target_), "two");
        AtomicFileWriter& first = spare_writer_first ? a : b;
        AtomicFileWriter& last = spare_writer_first ? b : a;
        ASSERT_TRUE(first.Commit(error, false)) << error;
        ASSERT_TRUE(last.Commit(error, false)) << error;
        EXPECT_EQ(ReadBytes(target_), spare_writer_first ? text_b : text_a);
        EXPECT_EQ(Names(), (std::vector<std::string>{".out.LIS~", "out.LIS"}));
    }
}

// A writer given up takes its half-written spare with it; the target stays as it was.
// RemoveSpare deletes a spare, and nothing else of that name.
TEST_F(SpareFileTest, AbandonedAndRemovedSparesGo) {
    Save("one");
    Save("two");
    {
        AtomicFileWriter out;
        std::string error;
        ASSERT_TRUE(out.Open(target_, error, true)) << error;
        out.Write(std::string(20000, 'x'));
    }
    EXPECT_EQ(ReadBytes(target_), "two");
    EXPECT_EQ(Names(), std::vector<std::string>{"out.LIS"});

    Save("three");
    ASSERT_TRUE(fs::exists(spare_));
    AtomicFileWriter::RemoveSpare(target_);
    EXPECT_EQ(Names(), std::vector<std::string>{"out.LIS"});
    fs::create_directory(spare_);
    AtomicFileWriter::RemoveSpare(target_);
    EXPECT_TRUE(fs::is_directory(spare_));
}

// Without a spare asked for (the user's own files), none is made or written over.
TEST_F(SpareFileTest, PlainWritersKeepNoSpare) {
    Save("one", false);
    Save("two", false);
    EXPECT_EQ(Names(), std::vector<std::string>{"out.LIS"});
    WriteBytes(spare_, "left by an earlier compile");
    Save("three", false);
    EXPECT_EQ(ReadBytes(target_), "three");
    EXPECT_EQ(ReadBytes(spare_), "left by an earlier compile");
}

// Through a symbolic link the file pointed to is replaced, and its spare lies beside it.
TEST_F(SpareFileTest, ASpareLiesBesideTheFileALinkPointsTo) {
    fs::create_directory(dir_ / "real");
    const fs::path real = dir_ / "real" / "out.LIS";
    WriteBytes(real, "old");
    fs::create_symlink(real, target_);
    Save("one");
    Save("two");
    EXPECT_TRUE(fs::is_symlink(target_));
    EXPECT_EQ(ReadBytes(real), "two");
    EXPECT_EQ(ReadBytes(dir_ / "real" / ".out.LIS~"), "one");
    EXPECT_EQ(AtomicFileWriter::SpareOf(target_), dir_ / "real" / ".out.LIS~");
}

}  // namespace
}  // namespace qel
