// The program being debugged: what launch asked for, the compiled program (or, for a HEX
// file, its code with one "line" per instruction), the chip, and the debug session over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/gbk.h"
#include "compiler/program.h"
#include "sim/debug_session.h"
#include "sim/machine.h"

namespace qel::dap {

struct LaunchSettings {
    std::string Program;  // a .QEL source (compiled in memory) or a .HEX file
    sim::Chip Chip = sim::Chip::I8052;
    double Xtal = 12'000'000;
    bool StopOnEntry = false;
    std::optional<std::string> UartIn;  // with qelsim's escapes (\r \n \xNN ...)
    std::vector<std::string> Pins;      // qelsim's --pin forms: P3.2=0, P3.2=1@CYCLE
};

// The launch request's arguments; "" or why they are wrong.
std::string ReadLaunchSettings(const nlohmann::json& args, LaunchSettings& settings);

class Debuggee {
  public:
    Debuggee();
    ~Debuggee();

    // Loads the program into a fresh chip, stopped before its first instruction. On failure
    // returns why and keeps what was loaded before; does_not_compile tells a source with
    // errors (which the editor lists) from a program that could not be read at all.
    std::string Load(const LaunchSettings& settings, bool* does_not_compile = nullptr);
    bool Loaded() const { return session_ != nullptr; }
    const LaunchSettings& Settings() const { return settings_; }
    // Whether the program came from a QEL source, whose lines the session's lines are.
    bool FromSource() const { return from_source_; }
    // The source as given, made absolute.
    const std::filesystem::path& Path() const { return path_; }

    sim::DebugSession& Session() { return *session_; }
    const sim::DebugSession& Session() const { return *session_; }
    sim::Machine& Chip() { return *machine_; }
    const sim::Machine& Chip() const { return *machine_; }
    const Program& Code() const { return session_->Code(); }

    // The line whose code covers address, if any (for a HEX file: the instruction's index).
    std::optional<std::int32_t> LineCovering(std::uint16_t address) const;
    // The label defined at address, if any ("" otherwise).
    std::u16string LabelAt(std::uint16_t address) const;
    // The address of each instruction in code memory, in order: every line's code decoded
    // from its start, and the bytes between lines one instruction after another.
    const std::vector<std::uint16_t>& InstructionStarts() const { return starts_; }

    // What the program has sent on TXD since the last call, as text (GBK, as QEL sources
    // are); empty when nothing new. A step back or reset that took bytes back resets the
    // count silently.
    std::string TakeOutput();

  private:
    void Index();

    LaunchSettings settings_;
    bool from_source_ = false;
    std::filesystem::path path_;
    std::unique_ptr<sim::Machine> machine_;
    std::unique_ptr<sim::DebugSession> session_;
    // Per code address: the covering line + 1 (0: none).
    std::vector<std::int32_t> covering_;
    std::vector<std::uint16_t> starts_;
    std::unordered_map<std::uint16_t, std::u16string> labels_;
    std::size_t sent_ = 0;
    GbkConverter gbk_;
};

}  // namespace qel::dap
