// qelsim's command line: the options, their parse, the help text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_codec.h"
#include "sim/machine.h"
#include "sim/stimulus.h"

namespace qel::qelsim {

using sim::ParseCount;

struct Options {
    bool Help = false;
    bool Version = false;
    sim::Chip Chip = sim::Chip::I8052;
    std::vector<std::string> Until;  // as given: "0100H", "done", "done#2"
    std::uint64_t MaxCycles = 100'000'000;
    double Xtal = 12'000'000;
    std::vector<std::string> Pins;
    std::optional<std::string> UartIn;
    std::uint64_t UartBaud = 0;  // the far side's fixed rate; 0: it follows the program
    TextEncoding UartEncoding = TextEncoding::Gbk;  // of quoted serial text, as the firmware's
    std::vector<std::string> Sets;
    std::vector<std::string> Expects;
    bool Json = false;
    std::string Junit;
    std::string Name;  // the report's suite name; the program's path when not given
    std::string Trace;
    std::string Vcd;
    std::string Program;
};

// The help text (Chinese, as qelc's) and the one-line usage hint.
extern const char kHelp[];
extern const char kUsageHint[];

// Parses the arguments; "" or a sentence saying what is wrong. Stops at --help or --version.
std::string ParseOptions(const std::vector<std::string>& args, Options& options);

// What the reports need from an argument list that may not parse as a whole, so that they are
// written even for bad arguments: --junit, --json, --name, --until, --expect, the program;
// the rest as ParseOptions left it.
Options ReportOptions(const std::vector<std::string>& args);

}  // namespace qel::qelsim
