// qelsim's reports of a run: the JSON object of the final state and the JUnit XML of the run
// and its expectations. Both are written from plain data, so that any program that runs
// firmware and judges expectations can give the same reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/qelsim_expect.h"
#include "common/text_codec.h"

namespace qel::qelsim {

struct FarSide;

// What the JSON report says of one run.
struct JsonRun {
    std::string File;
    std::string Chip;  // "8051", "8052"
    double XtalHz = 0;
    int Status = 0;     // the exit status; "ok" is Status == 0
    std::string Error;  // why the run could not start; the rest below is left out then
    std::string Stop;   // "until", "halt", "cycles", "error"
    std::string Until;  // the --until reached, as the summary names it
    std::uint16_t Pc = 0;
    std::optional<std::int32_t> Line;  // the stop's source line, from 1
    std::string Label;                 // the label at the stop ("loop", "loop+3"), "" if none
    std::uint64_t Instructions = 0;
    std::uint64_t Cycles = 0;
    double Seconds = 0;  // simulated
    std::vector<std::uint8_t> Iram;
    std::vector<std::pair<std::string, std::uint8_t>> Sfr;
    std::string UartOut;  // the bytes sent on TXD
    TextEncoding UartEncoding = TextEncoding::Gbk;
    const FarSide* Far = nullptr;  // with --uart-baud
    std::vector<Expectation> Expectations;
};

// The JSON object, one line without a trailing newline: file, chip, xtal_hz, then (when the
// run started) stop, until, pc, line, label, instructions, cycles, seconds, iram, sfr,
// uart_out (and uart_out_bytes where the text does not show the bytes), with a far side
// uart_baud, uart_far, framing_errors, rx_framing_errors and cut_off, then expect (each
// {what, op, want, got, ok}), status and ok; or error, status and ok.
std::string JsonReport(const JsonRun& run);

// What the JUnit report says of one run of qelsim.
struct JunitRun {
    std::string Suite;    // the suite's name and the cases' class name: --name or the program
    std::string RunCase;  // the run's own case, named after where it had to stop
    enum class Verdict : std::uint8_t { Passed, Failure, Error } RunVerdict = Verdict::Passed;
    std::string RunMessage;  // why the run is a failure or an error
    double WallSeconds = 0;
    std::vector<std::pair<std::string, std::string>> Properties;  // simulated time, cycles, ...
    std::string SystemOut;
    // One case each; one not judged (the run could not start) is skipped.
    std::vector<Expectation> Expectations;
};

// A JUnit XML document: one suite with the run's case and one case per expectation.
std::string JunitReport(const JunitRun& run);

}  // namespace qel::qelsim
