// What --expect checks at the stop: a location's value, the cycle count, the simulated time,
// where the run stopped, the text sent on TXD (whole or its start), and --until itself.
// Parsing and judging work on plain data (RunOutcome), so that a program that runs firmware
// elsewhere than in the simulator can take the same words; only locations read the machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/qelsim_locations.h"
#include "compiler/program.h"
#include "sim/machine.h"

namespace qel::qelsim {

enum class ExpectKind : std::uint8_t {
    Location,      // 30H=5, UART="OK"
    Cycles,        // cycles=N
    CyclesAtMost,  // cycles<=N
    TimeAtMost,    // time<=0.5ms
    Stop,          // stop=until|halt|cycles|error
    UartPrefix,    // UART^="OK"
};

struct FarSide;

// How the run ended, for the checks that are not about a location.
struct RunOutcome {
    sim::StopReason Reason = sim::StopReason::None;
    std::uint64_t Cycles = 0;
    double Seconds = 0;  // simulated, at the crystal
    std::string Uart;    // the bytes sent on TXD
    // With --uart-baud: what the far side received, which UART's checks compare instead.
    const FarSide* Far = nullptr;
};

struct Expectation {
    ExpectKind Kind = ExpectKind::Location;
    std::string Text;      // as given: "30H=5"
    std::string Name;      // what is checked, as given: "30H", "cycles", "UART"
    std::string Op = "=";  // "=", "<=" or "^="
    Location Where;
    TextEncoding Encoding = TextEncoding::Gbk;  // of UART's text
    Value Expected;
    Value Got;
    std::uint64_t Count = 0;     // Cycles, CyclesAtMost
    std::uint64_t GotCount = 0;  // the run's cycles
    double Seconds = 0;          // TimeAtMost
    double GotSeconds = 0;       // the run's simulated time
    std::string ExpectedText;    // as the failure line shows it; Stop: the word
    std::string GotText;
    bool Judged = false;  // false while the run has not been checked (or could not run)
    bool Ok = false;
    // "30H: 实际是 06H, 期望 07H"
    std::string FailureLine() const;
};

// Parses one --expect (or, with for_set, one --set: locations only); "" or why not. A quoted
// text for UART is taken as bytes of `uart`.
std::string ParseExpectation(std::string_view text, const qel::Program* program, sim::Chip chip,
                             bool for_set, Expectation& e, TextEncoding uart = TextEncoding::Gbk);

// Decides e.Ok from the outcome alone: everything but a location of the machine (UART is the
// outcome's text). False when e needs the machine.
bool CheckOutcome(Expectation& e, const RunOutcome& outcome);

// Reads what e names from the stopped machine (or the outcome) and decides e.Ok.
void Check(Expectation& e, const sim::Machine& machine, const RunOutcome& outcome);

// The stop words of --expect stop=... that the expectations name: the stops the run is
// expected to end with (none named: the usual rule).
std::vector<std::string> ExpectedStops(const std::vector<Expectation>& expectations);

// A time as messages show it, to `digits` significant digits: "750us", "2.5ms", "1.2s".
std::string SecondsText(double seconds, int digits = 9);

// "0.5ms", "2 s", "100us", "750ns" in seconds.
std::optional<double> ParseDuration(std::string_view text);

}  // namespace qel::qelsim
