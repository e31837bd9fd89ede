/*
 * Runs qelsim in-process for the tests. Its exit status and both output streams are caught through
 * temporary FILEs, which are read back once the run returns. Files made for a test get names in
 * the temporary folder that carry the process id; they are written or cleared on construction and
 * removed in the destructor. ReadJunit turns a missing or malformed report into a non-fatal test
 * failure, so the test's later checks still run.
 */
#include "cli/qelsim_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "cli/qelsim_command.h"
#include "support/files.h"

namespace qeltest {

namespace {

std::string Drain(std::FILE* file) {
    std::string text;
    // The run wrote from the start and left the position at the end, so rewinding is what lets
    // everything be read back. The file is closed here, so each stream can be drained only once.
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, n);
    }
    std::fclose(file);
    return text;
}

std::filesystem::path Temporary(const std::string& name) {
    // The process id keeps test processes running at the same time from sharing a file.
    return std::filesystem::temp_directory_path() /
           ("qelsim_test_" + std::to_string(::getpid()) + "_" + name);
}

}  // namespace

QelsimRun Qelsim(const std::vector<std::string>& args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    QelsimRun run;
    run.status = qel::RunQelsim(args, out, err);
    run.out = Drain(out);
    run.err = Drain(err);
    return run;
}

std::vector<std::uint8_t> EchoProgram() {
    // 0: MOV TMOD,#20H; MOV TH1,#0FDH; SETB TR1; MOV SCON,#50H; MOV R7,#3
    // rx: JNB RI,rx; CLR RI; MOV A,SBUF; MOV SBUF,A; tx: JNB TI,tx; CLR TI; DJNZ R7,rx; SJMP $
    return {0x75, 0x89, 0x20, 0x75, 0x8D, 0xFD, 0xD2, 0x8E, 0x75, 0x98, 0x50,
            0x7F, 0x03, 0x30, 0x98, 0xFD, 0xC2, 0x98, 0xE5, 0x99, 0xF5, 0x99,
            0x30, 0x99, 0xFD, 0xC2, 0x99, 0xDF, 0xF0, 0x80, 0xFE};
}

std::string Example(const char* name) {
    return (std::filesystem::path(QEL_SOURCE_DIR) / "examples" / name).string();
}

TempFile::TempFile(const std::string& name, const std::string& bytes) : path_(Temporary(name)) {
    qel::testing_files::WriteBytes(path_, bytes);
}
TempFile::~TempFile() {
    std::filesystem::remove(path_);
}

TempPath::TempPath(const std::string& name) : path_(Temporary(name)) {
    // Cleared first so that an output left by an earlier run cannot pass for this run's.
    std::filesystem::remove(path_);
}
TempPath::~TempPath() {
    std::filesystem::remove(path_);
}

XmlElement ReadJunit(const std::string& path) {
    if (!std::filesystem::exists(path)) {
        ADD_FAILURE() << "no JUnit file " << path;
        // ADD_FAILURE records the failure without ending the test, and the empty element is
        // returned in place of a root.
        return {};
    }
    std::string error;
    const auto root = ParseXml(qel::testing_files::ReadBytes(path), error);
    if (!root) {
        ADD_FAILURE() << path << " is not XML: " << error;
        return {};
    }
    return *root;
}

}  // namespace qeltest
