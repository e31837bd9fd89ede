// The disassembler: every kind of operand, SFRs and bits by the chip's names, and random code
// read side by side with s51's own disassembler.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/names.h"
#include "sim/opcodes.h"
#include "sim/s51_batch.h"
#include "support/simulator.h"

namespace qel::sim {
namespace {

std::string At(std::uint16_t address, const std::vector<std::uint8_t>& bytes,
               Chip chip = Chip::I8052) {
    return Disassemble(Decode(bytes, address), ChipOperandNames(chip));
}

TEST(Disassemble, EveryKindOfOperand) {
    const struct {
        std::uint16_t Address;
        std::vector<std::uint8_t> Bytes;
        const char* Text;
    } cases[] = {
        // direct,direct: the source's byte comes first in the code.
        {0x0100, {0x85, 0x30, 0x90}, "MOV P1,30H"},
        {0x0100, {0x85, 0x99, 0x40}, "MOV 40H,SBUF"},
        {0x0100, {0xF5, 0x99}, "MOV SBUF,A"},
        {0x0100, {0x05, 0x30}, "INC 30H"},
        {0x0100, {0x75, 0x90, 0xAA}, "MOV P1,#0AAH"},
        {0x0100, {0x74, 0x05}, "MOV A,#05H"},
        {0x0100, {0x90, 0xAB, 0xCD}, "MOV DPTR,#0ABCDH"},
        // Bits: by name, as a bit of a named SFR, as a bit of 20H..2FH; the complement.
        {0x0100, {0x30, 0x99, 0xFD}, "JNB TI,0100H"},
        {0x0100, {0xC2, 0x93}, "CLR P1.3"},
        {0x0100, {0xD2, 0x03}, "SETB 20H.3"},
        {0x0100, {0xD2, 0x7F}, "SETB 2FH.7"},
        {0x0100, {0xB0, 0x9A}, "ANL C,/RB8"},
        {0x0100, {0xD2, 0xD7}, "SETB CY"},
        {0x0100, {0x92, 0xE3}, "MOV ACC.3,C"},
        // rel: forwards, backwards, round the ends of code memory.
        {0x0100, {0x80, 0x7F}, "SJMP 0181H"},
        {0x0100, {0x80, 0x80}, "SJMP 0082H"},
        {0x0000, {0x80, 0xFC}, "SJMP 0FFFEH"},
        {0xFFFE, {0x80, 0x00}, "SJMP 0000H"},
        {0x0100, {0xD5, 0x30, 0x80}, "DJNZ 30H,0083H"},
        {0x0100, {0xB4, 0x0A, 0x02}, "CJNE A,#0AH,0105H"},
        {0x0100, {0xB5, 0xE0, 0x00}, "CJNE A,ACC,0103H"},
        {0x0100, {0x10, 0x8D, 0x05}, "JBC TF0,0108H"},
        // addr11: the page is the next instruction's, which may be the next 2 KB page.
        {0x0100, {0xE1, 0x23}, "AJMP 0723H"},
        {0x07FE, {0x11, 0x05}, "ACALL 0805H"},
        {0x07FD, {0x31, 0x05}, "ACALL 0105H"},
        {0xFFFE, {0xF1, 0xFF}, "ACALL 07FFH"},
        {0x0100, {0x12, 0x01, 0x23}, "LCALL 0123H"},
        {0x0100, {0x02, 0x12, 0x34}, "LJMP 1234H"},
        {0x0100, {0x73}, "JMP @A+DPTR"},
        {0x0100, {0xA5}, "(undefined)"},
        // Cut off: the operands Decode did not have.
        {0x0100, {0x02, 0x12}, "LJMP ?"},
    };
    for (const auto& c : cases) EXPECT_EQ(At(c.Address, c.Bytes), c.Text) << c.Text;
}

TEST(Disassemble, TheChipDecidesWhichNamesExist) {
    EXPECT_EQ(At(0, {0x75, 0xC8, 0x04}, Chip::I8052), "MOV T2CON,#04H");
    EXPECT_EQ(At(0, {0x75, 0xC8, 0x04}, Chip::I8051), "MOV 0C8H,#04H");
    EXPECT_EQ(At(0, {0xC2, 0xCF}, Chip::I8052), "CLR TF2");
    EXPECT_EQ(At(0, {0xC2, 0xCF}, Chip::I8051), "CLR 0C8H.7");
    // Without names every place is a number.
    EXPECT_EQ(Disassemble(Decode(std::vector<std::uint8_t>{0x30, 0x99, 0xFD}, 0), {}),
              "JNB 98H.1,0000H");
}

TEST(Disassemble, NoPlaceholderIsLeftInAnyOpcode) {
    const OperandNames names = ChipOperandNames(Chip::I8052);
    for (int op = 0; op < 256; ++op) {
        const std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(op), 0x99, 0x12};
        const std::string text = Disassemble(Decode(bytes, 0x0200), names);
        for (const char* placeholder : {"direct", "bit", "rel", "#data", "addr"}) {
            EXPECT_EQ(text.find(placeholder), std::string::npos) << op << ": " << text;
        }
    }
}

// --- Beside s51 ---------------------------------------------------------------------------

// An operand in one notation for both disassemblers: numbers in decimal, a bit as its bit
// address, registers and the rest as written.
std::string Canonical(std::string operand, bool ours) {
    std::string prefix;
    while (!operand.empty() && (operand[0] == '#' || operand[0] == '/')) {
        prefix += operand[0];
        operand.erase(0, 1);
    }
    std::smatch m;
    if (ours) {
        static const std::regex kBit("([0-9A-F]+)H\\.([0-7])");
        static const std::regex kNumber("([0-9A-F]+)H");
        if (std::regex_match(operand, m, kBit)) {
            const unsigned byte = std::stoul(m[1], nullptr, 16);
            const unsigned n = std::stoul(m[2]);
            return prefix + std::to_string(byte < 0x80 ? (byte - 0x20) * 8 + n : byte + n);
        }
        if (std::regex_match(operand, m, kNumber)) {
            return prefix + std::to_string(std::stoul(m[1], nullptr, 16));
        }
        return prefix + operand;
    }
    // s51: "0x90 <P1>", "0x990x98 <SCON>.1" (a bit, then its byte), "0x0123", "#0x05".
    static const std::regex kBit("0x([0-9a-fA-F]{2})0x[0-9a-fA-F]{2}.*");
    static const std::regex kNumber("0x([0-9a-fA-F]+)( <.*>)?");
    if (std::regex_match(operand, m, kBit)) {
        return prefix + std::to_string(std::stoul(m[1], nullptr, 16));
    }
    if (std::regex_match(operand, m, kNumber)) {
        return prefix + std::to_string(std::stoul(m[1], nullptr, 16));
    }
    for (char& ch : operand) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return prefix + operand;
}

std::string CanonicalLine(const std::string& text, bool ours) {
    std::istringstream in(text);
    std::string mnemonic;
    in >> mnemonic;
    std::string rest;
    std::getline(in, rest);
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    std::string out = mnemonic;
    std::size_t start = 0;
    while (start < rest.size()) {
        // Commas inside s51's "<...>" annotations do not occur; split at each comma.
        std::size_t comma = rest.find(',', start);
        if (comma == std::string::npos) comma = rest.size();
        out += " " + Canonical(rest.substr(start, comma - start), ours);
        start = comma + 1;
    }
    return out;
}

// s51's dc listing of code: the text of the instruction at each address.
std::map<std::uint16_t, std::string> S51Listing(const std::vector<std::uint8_t>& code) {
    std::map<std::uint16_t, std::string> out;
    char pattern[] = "/tmp/qel_dis_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return out;
    const std::filesystem::path dir = pattern;
    std::ofstream(dir / "code.hex") << qeltest::HexText(code);
    std::ofstream(dir / "commands.txt")
        << "fill rom 0 0xffff 0xff\nfile \"" << (dir / "code.hex").string() << "\"\ndc 0 0x"
        << std::hex << code.size() - 1 << "\nquit\n";
    const std::string shell = "timeout 60 " + std::string(QEL_S51) + " -t 8052 -b -q -C " +
                              (dir / "commands.txt").string() + " < /dev/null > " +
                              (dir / "out.txt").string() + " 2>&1";
    if (std::system(shell.c_str()) == 0) {
        std::ifstream in(dir / "out.txt");
        // "0x0005  ? 30 99 fd JNB    0x990x98 <SCON>.1,0x0005"
        static const std::regex kLine("0x([0-9a-f]{4}) +\\??((?: [0-9a-f]{2})+) +(.*?) *");
        std::smatch m;
        for (std::string line; std::getline(in, line);) {
            if (std::regex_match(line, m, kLine)) {
                out[static_cast<std::uint16_t>(std::stoul(m[1], nullptr, 16))] = m[3];
            }
        }
    }
    std::filesystem::remove_all(dir);
    return out;
}

TEST(Disassemble, RandomCodeReadsAsS51ReadsIt) {
    if (!qeltest::SimulatorAvailable()) GTEST_SKIP() << "s51 is not installed";
    // Past 0800H, so that ACALL and AJMP near the end of the first page reach the second.
    std::mt19937 random(51);
    std::vector<std::uint8_t> code(0x0A00);
    for (std::uint8_t& b : code) {
        do {
            b = static_cast<std::uint8_t>(random());
        } while (b == 0xA5);
    }
    const std::map<std::uint16_t, std::string> s51 = S51Listing(code);
    ASSERT_GT(s51.size(), 500u) << "s51's listing could not be read";
    std::size_t compared = 0;
    for (std::size_t a = 0; a + 3 <= code.size();) {
        const Instruction in = Decode(std::span(code).subspan(a), static_cast<std::uint16_t>(a));
        const auto theirs = s51.find(static_cast<std::uint16_t>(a));
        if (theirs != s51.end()) {
            EXPECT_EQ(CanonicalLine(Disassemble(in, {}), true),
                      CanonicalLine(theirs->second, false))
                << "at " << QelHex(static_cast<unsigned>(a), 4) << ": " << theirs->second;
            ++compared;
        }
        a += in.Length;
    }
    EXPECT_GT(compared, 500u);
}

}  // namespace
}  // namespace qel::sim
