#include "sim_properties.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "cli/qelsim_command.h"
#include "compiler/output.h"
#include "compiler/program.h"
#include "property_support.h"
#include "sim/hex.h"
#include "sim/machine.h"

namespace qelfuzz {

namespace {

using qel::sim::Chip;
using qel::sim::HexImage;
using qel::sim::Machine;
using qel::sim::StopReason;

// Long enough for timers to overflow, two serial frames and nested interrupts; short
// enough for CI's fixed number of runs under the sanitizers.
constexpr std::uint64_t kMaxCycles = 2000;
// An instruction takes at most 4 machine cycles and an interrupt entry 2 more: a run
// stops at most this far past its limit.
constexpr std::uint64_t kOvershoot = 8;

// The image as HEX text, written by the compiler's own HEX writer: each run of bytes that
// are not FFH becomes a line of code at its address (a byte no record gives reads FFH).
std::string HexOf(const std::vector<std::uint8_t>& image) {
    qel::Program program;
    for (std::size_t at = 0; at < image.size();) {
        if (image[at] == 0xFF) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < image.size() && image[end] != 0xFF) ++end;
        program.Lines.push_back(qel::ProgramLine{
            static_cast<std::int32_t>(at),
            std::vector<std::uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(at),
                                      image.begin() + static_cast<std::ptrdiff_t>(end))});
        at = end;
    }
    return qel::HexFileText(program);
}

std::string WithCrLf(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// A machine set up from the bytes: the chip, the interrupt system, timers, serial port,
// a few outside pin changes and received bytes; the rest of the bytes are its code.
struct SetUp {
    Machine Sim;
    int Steps = 0;  // instructions to step with the backwards log on
};

SetUp MakeMachine(std::string_view data) {
    Reader r(data);
    const Chip chip = r.Byte() & 1 ? Chip::I8051 : Chip::I8052;
    const int steps = 1 + r.Small(99);
    SetUp s{Machine(chip), steps};
    struct Register {
        std::uint8_t Address;
        unsigned ForcedOn;  // bits set whatever the byte says
    };
    const Register registers[] = {
        {qel::sim::sfr::IE, 0x80},   {qel::sim::sfr::IP, 0},      {qel::sim::sfr::TMOD, 0},
        {qel::sim::sfr::TCON, 0x50}, {qel::sim::sfr::SCON, 0x10}, {qel::sim::sfr::T2CON, 0},
        {qel::sim::sfr::TH0, 0},     {qel::sim::sfr::TH1, 0},     {qel::sim::sfr::RCAP2H, 0},
        {qel::sim::sfr::PCON, 0},
    };
    std::uint8_t values[std::size(registers)];
    for (std::size_t i = 0; i < std::size(registers); ++i) {
        values[i] = static_cast<std::uint8_t>(r.Byte() | registers[i].ForcedOn);
    }
    values[std::size(registers) - 1] &= 0x80;  // PCON: only SMOD; the program may idle
    std::vector<qel::sim::PinEvent> pins(static_cast<std::size_t>(r.Small(7)));
    for (auto& pin : pins) {
        pin.Cycle = static_cast<std::uint64_t>(r.Range(0, static_cast<std::int32_t>(kMaxCycles)));
        pin.Port = static_cast<std::uint8_t>(r.Small(3));
        pin.Bit = static_cast<std::uint8_t>(r.Small(7));
        pin.Level = (r.Byte() & 1) != 0;
    }
    std::vector<std::uint8_t> received(static_cast<std::size_t>(r.Small(7)));
    for (auto& byte : received) byte = static_cast<std::uint8_t>(r.Byte());

    std::vector<std::uint8_t> code;
    while (!r.AtEnd() && code.size() < 0x10000) code.push_back(static_cast<std::uint8_t>(r.Byte()));
    s.Sim.LoadImage(code);
    for (std::size_t i = 0; i < std::size(registers); ++i) {
        s.Sim.SetSfr(registers[i].Address, values[i]);
    }
    s.Sim.SchedulePins(pins);
    s.Sim.SetReceiveScript(std::move(received));
    return s;
}

std::string CheckStop(const Machine& m, const qel::sim::RunResult& result) {
    switch (result.Reason) {
        case StopReason::CycleLimit:
            if (m.Cycles() < kMaxCycles) return "stopped for the cycle limit before it";
            break;
        case StopReason::Halt:
            if (!m.Halted()) return "a halt the machine does not report";
            break;
        case StopReason::Error:
            if (!m.Failed() || result.Error.empty()) return "an error without its message";
            break;
        default:
            return "a run without breakpoints stopped for " +
                   std::string(qel::sim::StopName(result.Reason));
    }
    if (m.Cycles() > kMaxCycles + kOvershoot) {
        return "ran " + std::to_string(m.Cycles()) + " cycles past a limit of " +
               std::to_string(kMaxCycles);
    }
    return "";
}

// --- qelsim ----------------------------------------------------------------------------

// Files the arguments may name: "@0" a good HEX program, "@1" a bad one, "@2" a file that
// does not exist. Made once per process, removed at its end.
std::filesystem::path PreparedFolder() {
    // A plain array: the handler that removes the folder at exit runs after the
    // destructors of statics made later than its registration.
    static char folder[] = "/tmp/qelsim-fuzz-XXXXXX";
    static const bool made = [] {
        if (!::mkdtemp(folder)) return false;
        const std::filesystem::path path = folder;
        // MOV SCON,#50H; MOV TMOD,#20H; MOV TH1,#0FDH; SETB TR1; MOV SBUF,#41H;
        // MOV IE,#90H; SJMP $; and at 0023H (the serial vector): CLR TI; CLR RI; RETI
        std::vector<std::uint8_t> image(0x30, 0xFF);
        const std::uint8_t main_code[] = {0x75, 0x98, 0x50, 0x75, 0x89, 0x20, 0x75,
                                          0x8D, 0xFD, 0xD2, 0x8E, 0x75, 0x99, 0x41,
                                          0x75, 0xA8, 0x90, 0x80, 0xFE};
        std::copy(std::begin(main_code), std::end(main_code), image.begin());
        const std::uint8_t vector[] = {0xC2, 0x99, 0xC2, 0x98, 0x32};
        std::copy(std::begin(vector), std::end(vector), image.begin() + 0x23);
        std::ofstream(path / "good.HEX", std::ios::binary) << HexOf(image);
        std::ofstream(path / "bad.HEX", std::ios::binary) << ":0300000002\r\n";
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        return true;
    }();
    return made ? std::filesystem::path(folder) : std::filesystem::path("/nonexistent");
}

// A stream whose text is read back after the run.
class Captured {
  public:
    Captured() : file_(::open_memstream(&buffer_, &size_)) {}
    ~Captured() {
        if (file_) std::fclose(file_);
        std::free(buffer_);
    }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
    std::FILE* File() const { return file_; }
    std::string Text() {
        std::fflush(file_);
        return buffer_ ? std::string(buffer_, size_) : std::string();
    }

  private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

}  // namespace

// Made safe to run: no path outside the prepared folder, no report written anywhere
// else, and a small cycle limit.
std::vector<std::string> QelsimFuzzArguments(std::string_view data) {
    const std::filesystem::path folder = PreparedFolder();
    static const char* const kFiles[] = {"good.HEX", "bad.HEX", "missing.HEX"};
    std::vector<std::string> args{"--max-cycles=" + std::to_string(kMaxCycles)};
    std::size_t start = 0;
    while (start <= data.size() && args.size() < 17) {
        const std::size_t end = std::min(data.find('\0', start), data.size());
        std::string arg(data.substr(start, end - start));
        start = end + 1;
        std::replace(arg.begin(), arg.end(), '/', '_');
        if (arg.starts_with('@')) {
            const unsigned pick = arg.size() > 1 ? static_cast<unsigned char>(arg[1]) % 3 : 0;
            arg = (folder / kFiles[pick]).string();
        } else if (arg.starts_with("--junit") || arg.starts_with("--trace") ||
                   arg.starts_with("--vcd")) {
            const std::string option = arg.substr(0, arg.find('='));
            arg = option + "=" + (folder / ("out" + option.substr(2))).string();
        } else if (arg.starts_with("--max-cycles")) {
            arg = "--max-cycles=" + std::to_string(arg.size() * 997 % kMaxCycles);
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string CheckHexLoader(std::string_view data) {
    const HexImage image = qel::sim::ParseHex(data);
    if (image.Ok() && image.Bytes.size() != 0x10000) return "a good text gave no 64 KB image";
    if (!image.Ok()) {
        if (!image.Bytes.empty()) return "a bad text gave bytes: " + image.Error;
        const auto lines = static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n'));
        std::size_t line = 0;
        if (std::sscanf(image.Error.c_str(), "line %zu: ", &line) != 1 || line == 0 ||
            line > lines + 2) {
            return "a refusal that names no line of the text: " + image.Error;
        }
    }
    const HexImage crlf = qel::sim::ParseHex(WithCrLf(data));
    if (crlf.Ok() != image.Ok() || crlf.Bytes != image.Bytes) {
        return "CR LF line ends read otherwise than LF";
    }

    Machine machine(Chip::I8052);
    const std::uint8_t old_code[] = {0x74, 0x5A, 0x80, 0xFE};  // MOV A,#5AH; SJMP $
    machine.LoadImage(old_code);
    const std::string loaded = machine.LoadHex(data);
    if (loaded != image.Error) return "the machine's loader disagrees with the reader: " + loaded;
    // Every byte a record gave, and a sample of the rest.
    for (std::uint32_t a = 0; a < 0x10000; ++a) {
        if (image.Ok() ? image.Bytes[a] == 0xFF && a % 61 != 0 : a > 64 && a % 61 != 0) continue;
        const std::uint8_t expected =
            image.Ok() ? image.Bytes[a] : (a < std::size(old_code) ? old_code[a] : 0xFF);
        if (machine.Code(static_cast<std::uint16_t>(a)) != expected) {
            return image.Ok() ? "the machine's code differs from the image"
                              : "a refused text changed the code";
        }
    }
    if (!image.Ok()) return "";
    const HexImage again = qel::sim::ParseHex(HexOf(image.Bytes));
    if (!again.Ok() || again.Bytes != image.Bytes) {
        return "the image written back as HEX reads otherwise: " + again.Error;
    }
    return "";
}

std::string CheckSimulatorRun(std::string_view data) {
    SetUp s = MakeMachine(data);
    const qel::sim::Snapshot start = s.Sim.Save();
    Machine again(s.Sim);
    Machine stepper(s.Sim);

    qel::sim::RunLimits limits;
    limits.MaxCycles = kMaxCycles;
    const qel::sim::RunResult result = s.Sim.Run(limits);
    if (std::string broken = CheckStop(s.Sim, result); !broken.empty()) return broken;
    const qel::sim::RunResult repeated = again.Run(limits);
    if (repeated.Reason != result.Reason || !(again.Save() == s.Sim.Save())) {
        return "a copy of the machine ran to another state";
    }

    stepper.SetHistory(true);
    int stepped = 0;
    while (stepped < s.Steps && !stepper.Halted()) {
        stepper.Step();
        ++stepped;
    }
    if (stepper.HistorySize() != static_cast<std::size_t>(stepped)) {
        return std::to_string(stepped) + " steps logged as " +
               std::to_string(stepper.HistorySize());
    }
    while (stepper.StepBack()) {
    }
    if (!(stepper.Save() == start)) {
        return "stepping back " + std::to_string(stepped) + " steps missed the start";
    }
    return "";
}

std::string CheckQelsimArguments(std::string_view data) {
    const std::vector<std::string> args = QelsimFuzzArguments(data);
    Captured out;
    Captured err;
    if (!out.File() || !err.File()) return "";  // no memory for the streams: nothing to check
    const int status = qel::RunQelsim(args, out.File(), err.File());
    const std::string printed = out.Text();
    const std::string errors = err.Text();
    switch (status) {
        case qel::kQelsimFailed:
            if (errors.empty() || errors.back() != '\n') return "a failure without why";
            return "";
        case qel::kQelsimExpectFailed:
            if (errors.empty()) return "a failed expectation not named";
            break;
        case qel::kQelsimCycleLimit:
            if (errors.find("到了周期上限") == std::string::npos) return "a silent cycle limit";
            break;
        case qel::kQelsimPassed:
            break;
        default:
            return "exit status " + std::to_string(status);
    }
    if (printed.empty() || printed.back() != '\n') return "no final state printed";
    if (printed.starts_with("用法: qelsim") || printed.starts_with("qelsim (")) return "";
    if (printed.front() != '{' && printed.find(" 条指令, ") == std::string::npos) {
        return "the final state is neither JSON nor the state line: " + Printable(printed);
    }
    return "";
}

}  // namespace qelfuzz
