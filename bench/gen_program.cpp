// Writes benchmark programs: the same random program as QEL source, as31 assembly and
// sdas8051 assembly.
//
//   gen_program --set DIR             the standard set in DIR: small (3,000 statements),
//                                     large (30,000) and largest (the large program padded
//                                     to 65,535 lines with comments and declarations)
//   gen_program [options] BASE        one program: BASE.QEL, BASE_as31.asm, BASE_sdas.asm
//     --statements N   (30000)   --seed S (1)   --code-bytes B (48 KB per 30,000)
//     --lines L        pad the QEL source to exactly L lines
//
// Each program is summarised on standard output, one line per program.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "program_generator.h"

namespace {

// Printed to standard output for --help and to standard error after a bad argument.
constexpr char kUsage[] =
    "usage: gen_program --set DIR\n"
    "       gen_program [--statements N] [--seed S] [--code-bytes B] [--lines L] BASE\n";

// The file is truncated and written in binary, so the generated line ends reach the disk
// unchanged; the stream is checked after close, so a failed open, write or final flush all report
// an error.
bool WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "gen_program: cannot write " << path << '\n';
        return false;
    }
    return true;
}

// The program is generated once and its three texts written; || stops at the first failed write,
// so the later files stay unwritten and no summary line is printed.
bool Write(const qelbench::GeneratorOptions& options, const std::string& base) {
    const qelbench::GeneratedProgram program = qelbench::GenerateProgram(options);
    if (!WriteFile(base + ".QEL", program.qel) || !WriteFile(base + "_as31.asm", program.as31) ||
        !WriteFile(base + "_sdas.asm", program.sdas)) {
        return false;
    }
    std::cout << base << ": " << program.statements << " statements, " << program.code_bytes
              << " bytes of code, " << program.qel_lines << " lines, " << program.labels
              << " labels, " << program.structures << " structures\n";
    return true;
}

// Base 0 accepts decimal, 0x hex and leading-0 octal ("0x10" gives 16, "010" gives 8); the whole
// text must be a number, and negative values are refused.
bool ParseNumber(const char* text, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text, &end, 0);
    return end != text && *end == '\0' && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    qelbench::GeneratorOptions options;
    std::string base;
    std::string set;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long long value = 0;
        // Takes the argument after the option as its number; a missing, malformed or too large
        // value ends the program with exit code 2.
        auto number = [&](long long max) {
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], value) || value > max) {
                std::cerr << "gen_program: " << arg << " needs a number up to " << max << '\n'
                          << kUsage;
                std::exit(2);
            }
            ++i;
        };
        // "--set" as the last argument fails this test and falls through to the
        // unexpected-argument error.
        if (arg == "--set" && i + 1 < argc) {
            set = argv[++i];
        } else if (arg == "--statements") {
            number(1000000);
            options.statements = static_cast<int>(value);
        } else if (arg == "--seed") {
            number(0x7FFFFFFFFFFFFFFFll);
            options.seed = static_cast<std::uint64_t>(value);
        } else if (arg == "--code-bytes") {
            number(0xFFFF);
            options.code_bytes = static_cast<int>(value);
        } else if (arg == "--lines") {
            number(0xFFFF);
            options.total_lines = static_cast<int>(value);
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (!arg.empty() && arg[0] != '-' && base.empty()) {
            base = arg;
        } else {
            std::cerr << "gen_program: unexpected argument " << arg << '\n' << kUsage;
            return 2;
        }
    }
    // The check applies even with --set, although the set uses its own options.
    if (options.statements < 1) {
        std::cerr << "gen_program: at least one statement\n";
        return 2;
    }

    // With --set given, BASE and the other options are ignored.
    if (!set.empty()) {
        std::filesystem::create_directories(set);
        // Appending an empty component gives a trailing separator, so dir + "small" names a file
        // inside the folder.
        const std::string dir = (std::filesystem::path(set) / "").string();
        qelbench::GeneratorOptions small;
        small.statements = 3000;
        qelbench::GeneratorOptions large;
        large.statements = 30000;
        // A copy of the large options with only total_lines added, so the same program is padded.
        qelbench::GeneratorOptions largest = large;
        largest.total_lines = 65535;
        // && stops at the first failed program, and the exit code is then 1.
        return Write(small, dir + "small") && Write(large, dir + "large") &&
                       Write(largest, dir + "largest")
                   ? 0
                   : 1;
    }
    if (base.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    return Write(options, base) ? 0 : 1;
}
