#include "cli/qelsim_command.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "cli/qelsim_locations.h"
#include "cli/qelsim_report.h"
#include "common/platform/console.h"
#include "common/platform/path_text.h"
#include "common/source_file.h"
#include "common/text.h"
#include "driver/driver.h"
#include "sim/machine.h"
#include "sim/opcodes.h"

namespace qel {

namespace {

using qelsim::Expectation;
using qelsim::Location;

constexpr const char* kUsage =
    "usage: qelsim [options] PROGRAM   (PROGRAM: a .HEX file or a .QEL source)\n"
    "  --chip 8051|8052  --until WHERE  --max-cycles N  --xtal HZ  --pin P3.2=0[@CYCLE]\n"
    "  --uart-in TEXT  --set LOC=VALUE  --expect LOC=VALUE  --json  --junit FILE\n";

struct Options {
    sim::Chip Chip = sim::Chip::I8052;
    std::vector<std::string> Until;
    std::uint64_t MaxCycles = 100'000'000;
    double Xtal = 12'000'000;
    std::vector<std::string> Pins;
    std::optional<std::string> UartIn;
    std::vector<std::string> Sets;
    std::vector<std::string> Expects;
    bool Json = false;
    std::string Junit;
    std::string Program;
};

// The parse of the command line; "" or why it is wrong.
std::string ParseOptions(const std::vector<std::string>& args, Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (!arg.starts_with("--")) {
            if (!o.Program.empty()) return "more than one program: " + o.Program + ", " + arg;
            o.Program = arg;
            continue;
        }
        std::optional<std::string> value;
        if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        if (arg == "--json") {
            if (value) return "--json takes no value";
            o.Json = true;
            continue;
        }
        if (!value) {
            if (i + 1 == args.size()) return arg + " needs a value";
            value = args[++i];
        }
        const std::string& v = *value;
        if (arg == "--chip") {
            if (v != "8051" && v != "8052") return "--chip takes 8051 or 8052";
            o.Chip = v == "8051" ? sim::Chip::I8051 : sim::Chip::I8052;
        } else if (arg == "--until") {
            o.Until.push_back(v);
        } else if (arg == "--max-cycles") {
            const auto n = qelsim::ParseNumber(v);
            if (!n) return "--max-cycles takes a number";
            o.MaxCycles = *n;
        } else if (arg == "--xtal") {
            const auto n = qelsim::ParseNumber(v);
            if (!n || *n == 0) return "--xtal takes a frequency in Hz";
            o.Xtal = *n;
        } else if (arg == "--pin") {
            o.Pins.push_back(v);
        } else if (arg == "--uart-in") {
            o.UartIn = v;
        } else if (arg == "--set") {
            o.Sets.push_back(v);
        } else if (arg == "--expect") {
            o.Expects.push_back(v);
        } else if (arg == "--junit") {
            o.Junit = v;
        } else {
            return "unknown option " + arg;
        }
    }
    if (o.Program.empty()) return "no program given";
    return "";
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Loads the program into the machine (compiling a QEL source); "" or why not.
std::string LoadProgram(const std::string& path, sim::Machine& machine,
                        std::optional<qel::Program>& program) {
    const std::filesystem::path file = PathFromUtf8(path);
    if (Lower(Utf8OfPath(file.extension())) == ".qel") {
        Document document;
        TextEncoding encoding{};
        std::string error;
        if (!ReadSourceFile(file, document, encoding, error)) return error;
        CompileResult compiled = CompileDocument(document, FromUtf8(path));
        if (!compiled.Succeeded) {
            std::string text = path + ": does not compile:";
            for (const std::u16string& problem : compiled.Problems) text += "\n" + ToUtf8(problem);
            return text;
        }
        machine.LoadProgram(compiled.Code);
        program = std::move(compiled.Code);
        return "";
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return "cannot read " + path;
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string error = machine.LoadHex(bytes.str());
    return error.empty() ? "" : path + ": " + error;
}

// "LOC=VALUE" into a location and a value; "" or why not.
std::string ParseAssignment(const std::string& text, const qel::Program* program, sim::Chip chip,
                            Expectation& e) {
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) return text + ": LOC=VALUE expected";
    e.Text = text;
    e.Name = text.substr(0, eq);
    std::string error;
    const auto where = qelsim::ParseLocation(e.Name, program, chip, error);
    if (!where) return text + ": " + error;
    e.Where = *where;
    const auto value = qelsim::ParseValue(text.substr(eq + 1), e.Where, error);
    if (!value) return text + ": " + error;
    e.Expected = *value;
    return "";
}

std::string Prepare(const Options& o, sim::Machine& machine, const qel::Program* program,
                    std::vector<Expectation>& expectations) {
    for (const std::string& where : o.Until) {
        if (const auto address = qelsim::ParseNumber(where); address && *address <= 0xFFFF) {
            machine.SetBreakpoint(static_cast<std::uint16_t>(*address));
            continue;
        }
        const qel::ProgramSymbol* label =
            program != nullptr ? program->Find(FromUtf8(where)) : nullptr;
        if (label == nullptr || label->Kind != qel::SymbolKind::Label) {
            return "--until " + where + ": not an address" +
                   (program != nullptr ? " nor a label of the program" : " (0100H or decimal)");
        }
        machine.SetBreakpoint(static_cast<std::uint16_t>(label->Value));
    }
    std::vector<sim::PinEvent> pins;
    for (const std::string& pin : o.Pins) {
        const auto event = qelsim::ParsePin(pin);
        if (!event) return "--pin " + pin + ": as P3.2=0 or P3.2=1@CYCLE";
        pins.push_back(*event);
    }
    machine.SchedulePins(pins);
    if (o.UartIn) {
        std::string error;
        const auto bytes = qelsim::ParseText(*o.UartIn, error);
        if (!bytes) return "--uart-in: " + error;
        machine.SetReceiveScript(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    }
    for (const std::string& set : o.Sets) {
        Expectation e;
        if (std::string error = ParseAssignment(set, program, o.Chip, e); !error.empty()) {
            return "--set " + error;
        }
        if (e.Expected.IsText || !qelsim::Write(machine, e.Where, e.Expected.Number)) {
            return "--set " + set + ": that location cannot be set";
        }
    }
    for (const std::string& expect : o.Expects) {
        Expectation e;
        if (std::string error = ParseAssignment(expect, program, o.Chip, e); !error.empty()) {
            return "--expect " + error;
        }
        expectations.push_back(std::move(e));
    }
    return "";
}

void Print(std::FILE* stream, const std::string& text) {
    platform::WriteText(stream, text);
}

}  // namespace

int RunQelsim(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    Options o;
    if (const std::string error = ParseOptions(args, o); !error.empty()) {
        Print(err, "qelsim: " + error + "\n" + kUsage);
        return kQelsimFailed;
    }
    sim::Machine machine(o.Chip);
    std::optional<qel::Program> program;
    std::vector<Expectation> expectations;
    std::string error = LoadProgram(o.Program, machine, program);
    if (error.empty()) error = Prepare(o, machine, program ? &*program : nullptr, expectations);
    if (!error.empty()) {
        Print(err, "qelsim: " + error + "\n");
        return kQelsimFailed;
    }

    sim::RunLimits limits;
    limits.MaxCycles = o.MaxCycles;
    const sim::RunResult result = machine.Run(limits);
    const double seconds = static_cast<double>(machine.Cycles()) * 12.0 / o.Xtal;

    bool all_held = true;
    for (Expectation& e : expectations) {
        e.Got = qelsim::Read(machine, e.Where);
        e.Ok = e.Got == e.Expected;
        if (!e.Ok) {
            all_held = false;
            Print(err, e.FailureLine() + "\n");
        }
    }
    if (result.Reason == sim::StopReason::Error) Print(err, "qelsim: " + result.Error + "\n");
    if (result.Reason == sim::StopReason::CycleLimit) {
        Print(err, "qelsim: gave up after " + std::to_string(machine.Cycles()) +
                       " machine cycles at " + sim::QelHex(machine.Pc(), 4) + "\n");
    }
    if (o.Json) {
        Print(out, qelsim::JsonReport(machine, result.Reason, seconds, expectations) + "\n");
    } else {
        char line[160];
        std::snprintf(line, sizeof line, "%s at %s: %llu instructions, %llu cycles, %.6f s\n",
                      std::string(sim::StopName(result.Reason)).c_str(),
                      sim::QelHex(machine.Pc(), 4).c_str(),
                      static_cast<unsigned long long>(machine.Instructions()),
                      static_cast<unsigned long long>(machine.Cycles()), seconds);
        Print(out, line);
    }
    if (!o.Junit.empty()) {
        std::ofstream junit(PathFromUtf8(o.Junit), std::ios::binary | std::ios::trunc);
        junit << qelsim::JunitReport(o.Program, expectations, seconds);
        if (!junit.flush()) {
            Print(err, "qelsim: cannot write " + o.Junit + "\n");
            return kQelsimFailed;
        }
    }
    if (result.Reason == sim::StopReason::Error) return kQelsimFailed;
    if (result.Reason == sim::StopReason::CycleLimit) return kQelsimCycleLimit;
    return all_held ? kQelsimPassed : kQelsimExpectFailed;
}

}  // namespace qel
