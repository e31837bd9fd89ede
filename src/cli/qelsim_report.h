// qelsim's reports of a finished run: the JSON object and the JUnit XML of the expectations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/qelsim_locations.h"
#include "sim/machine.h"

namespace qel::qelsim {

struct Expectation {
    std::string Text;  // as given: "30H=5"
    std::string Name;  // the location as given: "30H"
    Location Where;
    Value Expected;
    Value Got;
    bool Ok = false;
    // "30H: got 05H, expected 07H"
    std::string FailureLine() const;
};

// The JSON object of the run: stop, pc, instructions, cycles, seconds, iram, sfr, uart_out,
// expect (one line, no trailing newline).
std::string JsonReport(const sim::Machine& machine, sim::StopReason stop, double seconds,
                       const std::vector<Expectation>& expectations);

// A JUnit XML document with one test case per expectation.
std::string JunitReport(const std::string& program, const std::vector<Expectation>& expectations,
                        double seconds);

}  // namespace qel::qelsim
