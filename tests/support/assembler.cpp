/*
 * Runs the as31 assembler for the tests. AssembleRows cuts the rows into runs of at most
 * kRowsPerRun. For each run, AssembleRun writes one source file into a fresh TemporaryDirectory,
 * with row k at origin k * kRowSpacing. It then runs as31 through the shell and parses the
 * one-byte-a-line listing back. A listed byte's address divided by the spacing names its row, and
 * the byte is appended to that row's string. A failed run throws with the assembler's log and the
 * source.
 */
#include "support/assembler.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qeltest {

namespace {

// 64 bytes a row, so 0x10000 / 64 = 1024 rows fill the 16-bit address space; the last row of a run
// starts at 1023 * 64 = FFC0H.
constexpr int kRowSpacing = 64;
constexpr std::size_t kRowsPerRun = 0x10000 / kRowSpacing;

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh directory under the system's temporary directory, removed on destruction.
class TemporaryDirectory {
  public:
    TemporaryDirectory() {
        // The process id and this counter make each directory's name distinct across processes and
        // across calls in one process; remove_all clears any leftover of the same name first.
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("qel-as31-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// One as31 run over rows[first, first + count).
void AssembleRun(const std::vector<std::string>& rows, std::size_t first, std::size_t count,
                 std::vector<std::string>& result) {
    TemporaryDirectory dir;
    const auto source = dir.Path() / "rows.asm";
    const auto bytes = dir.Path() / "rows.txt";
    const auto log = dir.Path() / "as31.log";
    {
        // The stream is scoped so the file is flushed and closed before as31 reads it.
        std::ofstream out(source);
        for (std::size_t k = 0; k < count; ++k) {
            out << "\t.org " << k * kRowSpacing << "\n";
            std::istringstream instructions(rows[first + k]);
            std::string instruction;
            // A row splits at ';' into instructions, and blank pieces are skipped, so an empty row
            // writes only its .org and gets "".
            while (std::getline(instructions, instruction, ';')) {
                if (instruction.find_first_not_of(" \t") == std::string::npos) continue;
                out << "\t" << instruction << "\n";
            }
        }
    }
    // -Fbyte writes one "AAAA: BB" line per byte.
    const std::string command = std::string("'") + QEL_AS31 + "' -Fbyte '-O" + bytes.string() +
                                "' '" + source.string() + "' >'" + log.string() + "' 2>&1";
    // Both a nonzero exit status and a missing output file count as failure; the log holds stdout
    // and stderr through 2>&1.
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(bytes)) {
        throw std::runtime_error("as31 failed:\n" + ReadText(log) + "\nsource:\n" +
                                 ReadText(source));
    }
    std::istringstream lines(ReadText(bytes));
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The address is hex and counts from the run's own start, e.g. "0041: 04" gives 41H, 41H /
        // 64 = row first + 1, its second byte.
        const unsigned long address = std::stoul(line.substr(0, colon), nullptr, 16);
        std::string byte = line.substr(colon + 1);
        byte.erase(0, byte.find_first_not_of(' '));
        byte.erase(byte.find_last_not_of(" \r") + 1);
        for (char& ch : byte) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Bytes are appended in the order the listing gives them.
        result[first + address / kRowSpacing] += byte;
    }
}

}  // namespace

bool AssemblerAvailable() {
    return std::string(QEL_AS31).size() > 0;
}

std::vector<std::string> AssembleRows(const std::vector<std::string>& rows) {
    if (!AssemblerAvailable()) throw std::runtime_error("as31 was not found when configuring");
    std::vector<std::string> result(rows.size());
    // For example, 1100 rows take a run of rows 0..1023 and a run of rows 1024..1099, whose count
    // is 1100 - 1024 = 76.
    for (std::size_t first = 0; first < rows.size(); first += kRowsPerRun) {
        AssembleRun(rows, first, std::min(kRowsPerRun, rows.size() - first), result);
    }
    return result;
}

std::string Assemble(const std::string& row) {
    return AssembleRows({row}).front();
}

}  // namespace qeltest
