// Runs compiled programs in the s51 simulator (uCsim, 8052 model) and hands back the
// machine state for assertions.
//
// A run is bounded three ways: it stops at the first "SJMP $" (80 FE) of the image that
// the program reaches (and at any extra breakpoint), after at most max_instructions
// instructions, and after timeout_seconds of wall-clock time (the simulator process is
// killed). Internal and external RAM are cleared before the run, so a program that reads
// memory it never wrote sees zeros rather than the simulator's random power-up values.
//
//     qeltest::SimulatorOptions options;
//     options.port_pins[1] = 0x0F;                 // P1.0-P1.3 high, P1.4-P1.7 low
//     auto run = qeltest::RunProgram("$30H:x,\n x=5\n {,<,}\n", options);
//     ASSERT_TRUE(run.Ok()) << run.Diagnostics();
//     EXPECT_EQ(run.simulation.state.Iram(0x30), 5);
//
// Typical program end: "{,<,}" (a structure whose only statement jumps to its own start)
// compiles to 80 FE... or to an LJMP to itself; StopAddresses() finds both.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"

namespace qeltest {

// True when the s51 simulator was found when the build was configured.
bool SimulatorAvailable();

struct SimulatorOptions {
    // Instructions executed at most (the run then ends wherever the program is).
    std::int64_t max_instructions = 1'000'000;
    // Stop at every address where the program jumps to itself: SJMP $ (80 FE) and
    // LJMP to its own address (02 hh ll). Off: only `breakpoints` stop the run.
    bool stop_at_self_jumps = true;
    // Further code addresses at which the run stops (before executing them).
    std::vector<std::uint16_t> breakpoints;
    // Values seen on the input pins of the ports P0..P3 (key 0..3); unset ports read FFH.
    std::map<int, std::uint8_t> port_pins;
    // Memory preset before the run (after clearing it).
    std::map<std::uint8_t, std::uint8_t> iram;
    std::map<std::uint16_t, std::uint8_t> xram;
    // The external RAM window that is read back after the run.
    std::uint16_t xram_start = 0;
    std::uint16_t xram_length = 256;
    int timeout_seconds = 10;
};

struct MachineState {
    std::array<std::uint8_t, 256> iram{};  // internal RAM 00..FF (80..FF: indirect only)
    std::array<std::uint8_t, 128> sfr{};   // special function registers 80..FF
    std::uint16_t xram_start = 0;
    std::vector<std::uint8_t> xram;  // external RAM from xram_start on
    std::uint16_t pc = 0;            // where the run ended
    // Oscillator periods the run took (12 per machine cycle: a DJNZ adds 24).
    std::uint64_t ticks = 0;
    bool stopped = false;  // ended at a stop address (false: instruction limit)

    std::uint8_t Iram(std::uint8_t address) const { return iram[address]; }
    // SFR by its direct address 80..FF (e.g. Sfr(0x90) is P1).
    std::uint8_t Sfr(std::uint8_t address) const { return sfr[address & 0x7F]; }
    // What MOV A,direct reads: internal RAM below 80H, an SFR from 80H on.
    std::uint8_t Direct(std::uint8_t address) const {
        return address < 0x80 ? iram[address] : Sfr(address);
    }
    // What MOV C,bit reads: bits 00..7F live in 20H..2FH, bits 80..FF in the SFRs whose
    // address is a multiple of 8.
    bool Bit(std::uint8_t address) const;
    // External RAM inside the window read back (0 outside it).
    std::uint8_t Xram(std::uint16_t address) const;

    std::uint8_t A() const { return Sfr(0xE0); }
    std::uint8_t B() const { return Sfr(0xF0); }
    std::uint8_t Psw() const { return Sfr(0xD0); }
    bool Carry() const { return (Psw() & 0x80) != 0; }
    std::uint8_t Sp() const { return Sfr(0x81); }
    std::uint16_t Dptr() const { return static_cast<std::uint16_t>(Sfr(0x83) << 8 | Sfr(0x82)); }
    // R0..R7 of the register bank that PSW selects.
    std::uint8_t R(int n) const { return iram[((Psw() >> 3) & 3) * 8 + n]; }
};

struct SimulationResult {
    bool ran = false;    // s51 ran to the end of the command list and its dump was read
    std::string error;   // why not
    std::string output;  // everything s51 printed (for failure messages)
    MachineState state;
};

// Runs an Intel HEX image (CR LF or LF line ends).
SimulationResult RunHex(std::string_view hex, const SimulatorOptions& options = {});

// The addresses where the image jumps to itself (SJMP $, LJMP to its own address).
std::vector<std::uint16_t> StopAddresses(const std::map<std::uint16_t, std::uint8_t>& image);
// The bytes of an Intel HEX text by address; records that do not parse are skipped.
std::map<std::uint16_t, std::uint8_t> HexImage(std::string_view hex);

struct ProgramRun {
    qel::CompileResult compile;
    SimulationResult simulation;
    // Compiled without messages and ran to the end of the command list.
    bool Ok() const { return compile.Succeeded && simulation.ran; }
    // Compiler messages, simulator error and output: what a failing test should print.
    std::string Diagnostics() const;
};

// Compiles a QEL source given as UTF-8 text (lines separated by LF or CR LF) and runs
// it when the compile succeeded.
ProgramRun RunProgram(std::string_view source_utf8, const SimulatorOptions& options = {});
// The same for a source file (read with the project's file reader, GBK or UTF-8).
ProgramRun RunProgramFile(const std::filesystem::path& path, const SimulatorOptions& options = {});

}  // namespace qeltest
