// Running qelsim in-process for the tests: its status and both output streams, temporary
// programs, and its JUnit report read back as XML.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/xml.h"

namespace qeltest {

struct QelsimRun {
    int status = -1;
    std::string out;
    std::string err;
};

QelsimRun Qelsim(const std::vector<std::string>& args);

// An echo over the serial port, mode 1 at 9600 baud from Timer 1: three bytes received are
// sent back, then SJMP $.
std::vector<std::uint8_t> EchoProgram();

// A file of examples/.
std::string Example(const char* name);

// A file in the temporary folder, removed again at the end of the scope.
class TempFile {
  public:
    TempFile(const std::string& name, const std::string& bytes);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string Path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

// A path in the temporary folder for an output, removed at the end of the scope.
class TempPath {
  public:
    explicit TempPath(const std::string& name);
    ~TempPath();
    std::string Path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

// The JUnit file parsed; a test failure (and an empty root) when it is missing or not XML.
XmlElement ReadJunit(const std::string& path);

}  // namespace qeltest
