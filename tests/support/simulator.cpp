/*
 * Drives the s51 simulator as a child process and parses what it prints into a MachineState.
 * RunHex writes the HEX image and a generated command file into a temporary directory. The command
 * file loads the image, clears and presets memory, sets breakpoints, steps, and prints dumps
 * separated by marker values. The simulator is spawned with a wall-clock timeout, and its output
 * is cut into marker sections and parsed for ticks, pc, internal RAM, SFRs and an external RAM
 * window. RunProgram and RunProgramFile first turn a source into a Document, compile it, and run
 * the HEX only when compilation succeeds.
 */
#include "support/simulator.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/source_file.h"
#include "common/text.h"

// Passed to posix_spawn so that s51 inherits the test's environment.
extern char** environ;

namespace qeltest {
namespace {

#ifdef QEL_S51
// Path fixed when the build is configured; when it is empty, SimulatorAvailable reports false.
constexpr const char* kS51 = QEL_S51;
#else
constexpr const char* kS51 = "";
#endif

// Marker values printed with "expression" between the dumps, so that the output can be
// cut into sections whatever else s51 prints around them.
constexpr const char* kPcMarker = "7770001";
// Section treats any 7-digit line starting with 777 as a marker, so these values must keep that
// shape.
constexpr const char* kIramMarker = "7770002";
constexpr const char* kSfrMarker = "7770003";
constexpr const char* kXramMarker = "7770004";
constexpr const char* kEndMarker = "7770005";

// For example, 48 gives "0x30"; s51 commands receive every address and value in this form.
std::string HexNumber(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// A private directory for one run; removed again when the run is over.
class TemporaryDirectory {
  public:
    // mkdtemp fills in the XXXXXX part in place. On failure path_ stays empty, which RunHex checks
    // before using the directory.
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qel_s51_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    // Removes the whole tree, hex, commands and output included, and ignores errors.
    ~TemporaryDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    // Copying is disabled because two owners would both remove the same directory.
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

bool WriteText(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // The stream's state after the write reports whether opening and writing succeeded.
    return static_cast<bool>(out);
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // If the file cannot be opened, nothing is copied and the result is an empty string.
    text << in.rdbuf();
    return text.str();
}

// s51 reads HEX files with LF line ends only.
std::string WithLfLineEnds(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    // Every CR is dropped, not only those that precede an LF.
    for (char ch : text) {
        if (ch != '\r') result += ch;
    }
    return result;
}

// Runs s51 with a command file; its output (stdout and stderr) goes to output_path.
// Returns false with error set when it could not be started or had to be killed.
bool RunSimulator(const std::filesystem::path& commands, const std::filesystem::path& output_path,
                  int timeout_seconds, std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin comes from /dev/null so s51 cannot block waiting for input. stdout goes to the output
    // file, and stderr is then duplicated onto it, so this order matters.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = kS51;
    std::string command_file = commands.string();
    std::vector<char*> argv = {program.data(),          const_cast<char*>("-b"),
                               const_cast<char*>("-q"), const_cast<char*>("-C"),
                               command_file.data(),     nullptr};
    pid_t pid = 0;
    // posix_spawn uses the configured path as given and does not search PATH.
    int status = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) {
        error = "s51 could not be started";
        return false;
    }
    // Polls every 5 ms with WNOHANG; a return of 0 means the child is still running.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    for (;;) {
        int wait_status = 0;
        pid_t done = waitpid(pid, &wait_status, WNOHANG);
        if (done == pid) return true;
        if (done < 0) {
            error = "lost the s51 process";
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // After SIGKILL a blocking waitpid reaps the child so that no zombie is left.
            kill(pid, SIGKILL);
            waitpid(pid, &wait_status, 0);
            error = "s51 did not finish within " + std::to_string(timeout_seconds) + " s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Strips a trailing CR so that marker lines compare equal whatever line ends s51 used.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The lines between the marker line and the next marker (or the end).
std::vector<std::string> Section(const std::vector<std::string>& lines, const char* marker) {
    // The next marker line of any kind ends the wanted section. For example, asking for 7770002
    // collects the lines after it up to 7770003.
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : lines) {
        if (line.size() == 7 && line.compare(0, 3, "777") == 0 &&
            line.find_first_not_of("0123456789") == std::string::npos) {
            if (inside) break;
            inside = line == marker;
            continue;
        }
        if (inside) section.push_back(line);
    }
    return section;
}

// Reads "dump /h" lines ("0x30 12 00 ... ................") into memory[address - base].
bool ReadDump(const std::vector<std::string>& section, unsigned base, std::uint8_t* memory,
              std::size_t size) {
    // The first word is the hex address. The following 2-hex-digit words are stored bytes, and the
    // first word of another shape, such as the character column, ends the line. With base 0x80,
    // "0x90 FF" stores FF at memory[0x10]. The result is true when exactly size bytes landed
    // inside the window.
    std::size_t filled = 0;
    for (const std::string& line : section) {
        if (line.rfind("0x", 0) != 0) continue;
        std::istringstream in(line);
        std::string word;
        in >> word;
        unsigned address = static_cast<unsigned>(std::strtoul(word.c_str(), nullptr, 16));
        while (in >> word) {
            if (word.size() != 2 || qel::HexDigitValue(word[0]) < 0 ||
                qel::HexDigitValue(word[1]) < 0) {
                break;
            }
            if (address >= base && address - base < size) {
                memory[address - base] = static_cast<std::uint8_t>(
                    qel::HexDigitValue(word[0]) * 16 + qel::HexDigitValue(word[1]));
                ++filled;
            }
            ++address;
        }
    }
    return filled == size;
}

}  // namespace

bool SimulatorAvailable() {
    // Both conditions are needed: a path was configured, and the file still exists at run time.
    return kS51[0] != '\0' && std::filesystem::exists(kS51);
}

bool MachineState::Bit(std::uint8_t address) const {
    // Bits below 0x80 live in bytes 20H..2FH: bit 0x13 is bit 3 of byte 0x22. Higher bits use the
    // SFR at address & 0xF8: bit 0x93 is bit 3 of Sfr(0x90).
    if (address < 0x80) return (iram[0x20 + address / 8] >> (address % 8) & 1) != 0;
    return (Sfr(address & 0xF8) >> (address % 8) & 1) != 0;
}

std::uint8_t MachineState::Xram(std::uint16_t address) const {
    // Widening to size_t keeps the subtraction from wrapping, and addresses outside the window
    // read 0.
    if (address < xram_start || std::size_t{address} - xram_start >= xram.size()) return 0;
    return xram[address - xram_start];
}

std::map<std::uint16_t, std::uint8_t> HexImage(std::string_view hex) {
    std::map<std::uint16_t, std::uint8_t> image;
    std::istringstream in{std::string(hex)};
    std::string line;
    auto byte_at = [&](std::size_t i) {
        int high = qel::HexDigitValue(line[i]);
        int low = qel::HexDigitValue(line[i + 1]);
        return high < 0 || low < 0 ? -1 : high * 16 + low;
    };
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // A record needs at least ':' plus count, two address bytes, type and checksum, which is
        // 11 characters. Only type 00 data records are used, and the checksum is not checked.
        if (line.size() < 11 || line[0] != ':') continue;
        int count = byte_at(1);
        int high = byte_at(3);
        int low = byte_at(5);
        int type = byte_at(7);
        if (count < 0 || high < 0 || low < 0 || type != 0) continue;
        // A record shorter than its count claims is skipped whole; a non-hex data pair stops the
        // record at that byte.
        if (line.size() < 11 + 2 * static_cast<std::size_t>(count)) continue;
        unsigned address = static_cast<unsigned>(high * 256 + low);
        for (int i = 0; i < count; ++i) {
            int value = byte_at(9 + 2 * static_cast<std::size_t>(i));
            if (value < 0) break;
            // The cast wraps addresses past 0xFFFF back to 0.
            image[static_cast<std::uint16_t>(address + i)] = static_cast<std::uint8_t>(value);
        }
    }
    return image;
}

std::vector<std::uint16_t> StopAddresses(const std::map<std::uint16_t, std::uint8_t>& image) {
    std::vector<std::uint16_t> stops;
    auto at = [&](unsigned address) {
        auto it = image.find(static_cast<std::uint16_t>(address));
        return it == image.end() ? -1 : int{it->second};
    };
    for (const auto& [address, value] : image) {
        // SJMP $ is the pair 80 FE. LJMP to its own address is 02 followed by that address, high
        // byte first, so 0x0123 needs 02 01 23.
        if (value == 0x80 && at(address + 1u) == 0xFE) stops.push_back(address);
        if (value == 0x02 && at(address + 1u) == address >> 8 &&
            at(address + 2u) == (address & 0xFF)) {
            stops.push_back(address);
        }
    }
    return stops;
}

SimulationResult RunHex(std::string_view hex, const SimulatorOptions& options) {
    SimulationResult result;
    if (!SimulatorAvailable()) {
        result.error = "s51 was not found when the build was configured";
        return result;
    }
    TemporaryDirectory directory;
    if (directory.Path().empty()) {
        result.error = "no temporary directory for s51";
        return result;
    }
    const std::filesystem::path hex_path = directory.Path() / "program.hex";
    const std::filesystem::path command_path = directory.Path() / "commands.txt";
    const std::filesystem::path output_path = directory.Path() / "output.txt";

    // Extra breakpoints and self-jump addresses are combined; duplicates only produce repeated
    // break commands.
    std::vector<std::uint16_t> stops = options.breakpoints;
    if (options.stop_at_self_jumps) {
        for (std::uint16_t address : StopAddresses(HexImage(hex))) stops.push_back(address);
    }

    std::ostringstream commands;
    // Presets and port pins come after the fills so the clearing does not overwrite them. Each
    // dump is preceded by its marker, and the end marker comes just before quit.
    commands << "file \"" << hex_path.string() << "\"\n";
    commands << "fill iram 0 0xff 0\n";
    commands << "fill xram 0 0xffff 0\n";
    for (const auto& [address, value] : options.iram) {
        commands << "set memory iram " << HexNumber(address) << ' ' << HexNumber(value) << '\n';
    }
    for (const auto& [address, value] : options.xram) {
        commands << "set memory xram " << HexNumber(address) << ' ' << HexNumber(value) << '\n';
    }
    for (const auto& [port, value] : options.port_pins) {
        commands << "set hardware port[" << port << "] " << HexNumber(value) << '\n';
    }
    for (std::uint16_t address : stops) commands << "break " << HexNumber(address) << '\n';
    commands << "step " << options.max_instructions << '\n';
    commands << "expression " << kPcMarker << "\npc\n";
    commands << "expression " << kIramMarker << "\ndump /h iram 0 0xff 16\n";
    commands << "expression " << kSfrMarker << "\ndump /h sfr 0x80 0xff 16\n";
    if (options.xram_length > 0) {
        // Computed in unsigned and clamped so the window cannot wrap: start 0xFF80 with length 256
        // would end at 0x1007F and becomes 0xFFFF.
        unsigned last = std::min(0xFFFFu, unsigned{options.xram_start} + options.xram_length - 1);
        commands << "expression " << kXramMarker << "\ndump /h xram "
                 << HexNumber(options.xram_start) << ' ' << HexNumber(last) << " 16\n";
    }
    commands << "expression " << kEndMarker << "\nquit\n";

    if (!WriteText(hex_path, WithLfLineEnds(hex)) || !WriteText(command_path, commands.str())) {
        result.error = "could not write the s51 input files";
        return result;
    }
    bool finished = RunSimulator(command_path, output_path, options.timeout_seconds, result.error);
    // The output is read even after a failed run so that Diagnostics can show it.
    result.output = ReadText(output_path);
    if (!finished) return result;

    const std::vector<std::string> lines = SplitLines(result.output);
    bool ended = false;
    // The end marker appears only if s51 worked through the whole command list, so without it the
    // dumps cannot be trusted.
    for (const std::string& line : lines) ended = ended || line == kEndMarker;
    if (!ended) {
        result.error = "s51 stopped before the end of its command list";
        return result;
    }
    MachineState& state = result.state;
    // "Simulated" lines printed before the pc marker give the tick count; the last one seen wins,
    // and the number is read after the 10-character prefix.
    for (const std::string& line : lines) {
        if (line == kPcMarker) break;
        if (line.rfind("Simulated ", 0) == 0) {
            state.ticks = std::strtoull(line.c_str() + 10, nullptr, 10);
        }
    }
    // The first line starting with 0x in the pc section is taken as the program counter.
    for (const std::string& line : Section(lines, kPcMarker)) {
        if (line.rfind("0x", 0) == 0) {
            state.pc = static_cast<std::uint16_t>(std::strtoul(line.c_str(), nullptr, 16));
            break;
        }
    }
    // stopped is true when the final pc equals any stop address; otherwise the instruction limit
    // ended the run.
    for (std::uint16_t address : stops) state.stopped = state.stopped || address == state.pc;
    if (!ReadDump(Section(lines, kIramMarker), 0, state.iram.data(), state.iram.size())) {
        result.error = "could not read the internal RAM dump";
        return result;
    }
    if (!ReadDump(Section(lines, kSfrMarker), 0x80, state.sfr.data(), state.sfr.size())) {
        result.error = "could not read the SFR dump";
        return result;
    }
    state.xram_start = options.xram_start;
    // Sized with the same clamp as the dump command: start 0xFF80 with length 256 keeps 128 bytes.
    state.xram.assign(std::min<std::size_t>(options.xram_length, 0x10000u - options.xram_start), 0);
    // An empty window skips the read, since no external RAM dump was requested.
    if (!state.xram.empty() && !ReadDump(Section(lines, kXramMarker), options.xram_start,
                                         state.xram.data(), state.xram.size())) {
        result.error = "could not read the external RAM dump";
        return result;
    }
    result.ran = true;
    return result;
}

std::string ProgramRun::Diagnostics() const {
    std::string text;
    // Compiler messages are converted from UTF-16 to UTF-8, one line each.
    for (const std::u16string& line : compile.MessageLines) text += qel::ToUtf8(line) + "\n";
    if (!simulation.error.empty()) text += "simulator: " + simulation.error + "\n";
    if (!simulation.output.empty()) text += "s51 output:\n" + simulation.output;
    return text;
}

namespace {

ProgramRun CompileAndRun(const qel::Document& document, const std::u16string& path,
                         const SimulatorOptions& options) {
    ProgramRun run;
    run.compile = qel::CompileDocument(document, path);
    // Simulation runs only after a successful compile; otherwise its error says why, which
    // Diagnostics prints.
    if (run.compile.Succeeded) {
        run.simulation = RunHex(run.compile.Hex, options);
    } else {
        run.simulation.error = "not run: the program did not compile";
    }
    return run;
}

}  // namespace

ProgramRun RunProgram(std::string_view source_utf8, const SimulatorOptions& options) {
    std::vector<std::u16string> lines;
    std::u16string text = qel::FromUtf8(source_utf8);
    std::size_t start = 0;
    // Using <= yields a final empty line after a trailing LF, which the pop below removes.
    // "a\nb\n" gives "a", "b"; an empty source keeps its single empty line.
    while (start <= text.size()) {
        std::size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    qel::Document document;
    document.SetLines(std::move(lines));
    // Sources given as text are compiled under the fixed name program.QEL.
    return CompileAndRun(document, u"program.QEL", options);
}

ProgramRun RunProgramFile(const std::filesystem::path& path, const SimulatorOptions& options) {
    qel::Document document;
    qel::TextEncoding encoding = qel::TextEncoding::Gbk;
    std::string error;
    // On a read failure nothing is compiled and simulation.error carries the reader's message.
    if (!qel::ReadSourceFile(path, document, encoding, error)) {
        ProgramRun run;
        run.simulation.error = "could not read " + path.string() + ": " + error;
        return run;
    }
    // The path is converted to UTF-16 through FromUtf8 before it reaches the compiler.
    return CompileAndRun(document, qel::FromUtf8(path.string()), options);
}

}  // namespace qeltest
