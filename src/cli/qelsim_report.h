// qelsim's reports of a run: the JSON object of the final state and the JUnit XML of the run
// and its expectations.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/qelsim_expect.h"
#include "sim/machine.h"

namespace qel::qelsim {

struct FarSide;

// The JSON object of the run: stop, pc, instructions, cycles, seconds, iram, sfr, uart_out,
// with a far side (--uart-baud) uart_baud, uart_far, framing_errors and rx_framing_errors,
// then expect (one line, no trailing newline).
std::string JsonReport(const sim::Machine& machine, sim::StopReason stop, double seconds,
                       const std::vector<Expectation>& expectations, const FarSide* far = nullptr);

// What the JUnit report says of one run of qelsim.
struct JunitRun {
    std::string Suite;    // the suite's name and the cases' class name: --name or the program
    std::string RunCase;  // the run's own case, named after where it had to stop
    enum class Verdict : std::uint8_t { Passed, Failure, Error } RunVerdict = Verdict::Passed;
    std::string RunMessage;  // why the run is a failure or an error
    double WallSeconds = 0;
    std::vector<std::pair<std::string, std::string>> Properties;  // simulated time, cycles, ...
    std::string SystemOut;
    std::vector<Expectation> Expectations;
};

// A JUnit XML document: one suite with the run's case and one case per expectation.
std::string JunitReport(const JunitRun& run);

}  // namespace qel::qelsim
