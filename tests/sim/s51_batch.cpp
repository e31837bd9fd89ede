/*
 * Runs a batch of programs through s51 in one process and reads back each program's final state.
 * RunInS51 writes each program as an Intel HEX file from HexText, then a command script with a
 * marker expression before each program and once at the end. It runs s51 on the script with the
 * output sent to a file, splits that output at the marker lines and hands each program's section
 * to ParseState. ParseState uses ReadRows to fill the RAM and SFR bytes from the dump rows.
 */
#include "sim/s51_batch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/simulator.h"

namespace qeltest {

namespace {

// An output line must equal this text exactly to start a new section.
constexpr const char* kMarker = "77700";  // printed by "expression 77700" between programs

// Two uppercase digits of the low byte: 1ABH gives "AB".
std::string Hex2(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", v & 0xFF);
    return text;
}

// Fills bytes from "0xNN hh hh ..." dump rows of the lines; false when one is missing.
bool ReadRows(const std::vector<std::string>& lines, unsigned base, std::uint8_t* bytes,
              unsigned count) {
    // Rows may come in any order; a later row for the same address overwrites the earlier byte.
    std::vector<bool> seen(count, false);
    for (const std::string& line : lines) {
        if (line.rfind("0x", 0) != 0) continue;
        char* end = nullptr;
        const unsigned long address = std::strtoul(line.c_str(), &end, 16);
        // Rows outside base..base+count-1 are ignored, such as RAM rows among the SFR lines.
        if (address < base || address >= base + count) continue;
        for (unsigned a = static_cast<unsigned>(address); a < base + count; ++a) {
            while (*end == ' ') ++end;
            char* next = nullptr;
            const unsigned long v = std::strtoul(end, &next, 16);
            // A token that is not exactly two characters long ends the row.
            if (next != end + 2) break;  // the text column after the bytes
            bytes[a - base] = static_cast<std::uint8_t>(v);
            seen[a - base] = true;
            end = next;
        }
    }
    for (bool s : seen) {
        if (!s) return false;
    }
    return true;
}

bool ParseState(const std::vector<std::string>& lines, unsigned iram_size, OracleState& state) {
    bool have_inst = false, have_clks = false;
    for (const std::string& line : lines) {
        if (const auto at = line.find("Inst= "); at != std::string::npos && !have_inst) {
            // s51 counts the instruction it stopped before as well.
            state.instructions = std::strtoull(line.c_str() + at + 6, nullptr, 10) - 1;
            have_inst = true;
        }
        if (line.rfind("Total time", 0) == 0) {
            if (const auto at = line.find('('); at != std::string::npos) {
                // The number in parentheses is divided by 12 clocks a machine cycle.
                state.cycles = std::strtoull(line.c_str() + at + 1, nullptr, 10) / 12;
                have_clks = true;
            }
        }
        if (line.rfind("CPU state=", 0) == 0) {
            if (const auto at = line.find("PC= "); at != std::string::npos) {
                // The last CPU state line sets PC; a missing one leaves it at its old value and
                // does not fail.
                state.pc =
                    static_cast<std::uint16_t>(std::strtoul(line.c_str() + at + 4, nullptr, 16));
            }
        }
    }
    std::vector<std::string> iram_rows, sfr_rows;
    bool in_sfr = false;
    for (const std::string& line : lines) {
        // Every line from the SFR dump command on is read as SFR rows.
        if (line.rfind("dump /h sfr", 0) == 0) in_sfr = true;
        (in_sfr ? sfr_rows : iram_rows).push_back(line);
    }
    // Fails unless both counts were found and every byte of both ranges appeared.
    return have_inst && have_clks && ReadRows(iram_rows, 0, state.iram.data(), iram_size) &&
           ReadRows(sfr_rows, 0x80, state.sfr.data(), 128);
}

}  // namespace

// Records of up to 16 bytes; with 02H 01H 00H at 0 the record is :03000000020100FA.
std::string HexText(const std::vector<std::uint8_t>& code) {
    std::string text;
    for (std::size_t at = 0; at < code.size(); at += 16) {
        const std::size_t n = std::min<std::size_t>(16, code.size() - at);
        // The sum starts with the count and both address bytes; record type 00 adds nothing.
        unsigned sum = static_cast<unsigned>(n + (at >> 8) + (at & 0xFF));
        text += ":" + Hex2(static_cast<unsigned>(n)) + Hex2(static_cast<unsigned>(at >> 8)) +
                Hex2(static_cast<unsigned>(at)) + "00";
        for (std::size_t i = 0; i < n; ++i) {
            text += Hex2(code[at + i]);
            sum += code[at + i];
        }
        // Hex2 masks the checksum, so a sum whose low byte is 0 gives "00", not 100H.
        text += Hex2(0x100 - (sum & 0xFF)) + "\n";
    }
    // Ends with the end-of-file record, so empty code yields only that record.
    return text + ":00000001FF\n";
}

OracleBatch RunInS51(const std::vector<OracleProgram>& programs, qel::sim::Chip chip,
                     std::uint64_t max_instructions) {
    OracleBatch batch;
    if (!SimulatorAvailable()) {
        batch.error = "s51 was not found when the build was configured";
        return batch;
    }
    // mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/qel_lockstep_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        batch.error = "no temporary directory";
        return batch;
    }
    const std::filesystem::path dir = pattern;
    std::ostringstream commands;
    for (std::size_t k = 0; k < programs.size(); ++k) {
        const std::filesystem::path hex = dir / ("p" + std::to_string(k) + ".hex");
        std::ofstream(hex) << HexText(programs[k].code);
        // Each program's output follows its own marker, and memory is filled after the reset.
        commands << "expression " << kMarker << "\n";
        commands << "fill rom 0 0xffff 0xff\nfile \"" << hex.string() << "\"\nreset\n";
        commands << "fill iram 0 0xff 0\nfill xram 0 0xffff 0\n";
        // delete at the end clears this breakpoint before the next program.
        commands << "break 0x" << std::hex << programs[k].stop << std::dec << "\n";
        commands << "step " << max_instructions << "\nstate\n";
        commands << "dump /h iram 0 " << (chip == qel::sim::Chip::I8052 ? "0xff" : "0x7f")
                 << " 16\ndump /h sfr 0x80 0xff 16\ndelete\n";
    }
    commands << "expression " << kMarker << "\nquit\n";
    const std::filesystem::path command_file = dir / "commands.txt";
    const std::filesystem::path output_file = dir / "output.txt";
    std::ofstream(command_file) << commands.str();
    const std::string type = chip == qel::sim::Chip::I8052 ? "8052" : "8051";
    // timeout bounds the whole batch at 120 s; stdin from /dev/null and stderr into the file.
    const std::string shell = "timeout 120 " + std::string(QEL_S51) + " -t " + type + " -b -q -C " +
                              command_file.string() + " < /dev/null > " + output_file.string() +
                              " 2>&1";
    const int status = std::system(shell.c_str());
    std::ifstream in(output_file);
    std::vector<std::vector<std::string>> sections;
    // Lines before the first marker are dropped.
    for (std::string line; std::getline(in, line);) {
        if (line == kMarker) {
            sections.emplace_back();
        } else if (!sections.empty()) {
            sections.back().push_back(line);
        }
    }
    // The directory is removed before any result check.
    std::filesystem::remove_all(dir);
    // The final marker adds one section, hence programs.size() + 1.
    if (status != 0 || sections.size() != programs.size() + 1) {
        batch.error = "s51 did not run the whole batch (status " + std::to_string(status) + ")";
        return batch;
    }
    batch.states.resize(programs.size());
    for (std::size_t k = 0; k < programs.size(); ++k) {
        // Section k holds program k, parsed with 256 bytes of RAM on the 8052 and 128 otherwise.
        if (!ParseState(sections[k], chip == qel::sim::Chip::I8052 ? 256 : 128, batch.states[k])) {
            batch.error = "could not read s51's state after program " + std::to_string(k);
            return batch;
        }
    }
    batch.ran = true;
    return batch;
}

}  // namespace qeltest
