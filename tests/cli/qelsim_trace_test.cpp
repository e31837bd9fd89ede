// qelsim's --trace and --vcd: the lines of the trace, the instructions as written, and the
// Value Change Dump read back by a reader of the format's syntax.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/qelsim_run.h"
#include "cli/qelsim_trace.h"
#include "sim/machine.h"
#include "sim/s51_batch.h"
#include "support/files.h"

namespace qeltest {
namespace {

using qel::testing_files::ReadBytes;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(QelsimTrace, OneLinePerInstructionWithTheChangedRegisters) {
    // MOV A,#5; MOV R7,A; MOV DPTR,#1234H; SJMP $
    const TempFile hex("tr.HEX", HexText({0x74, 0x05, 0xFF, 0x90, 0x12, 0x34, 0x80, 0xFE}));
    const TempPath trace("trace.txt");
    const QelsimRun run = Qelsim({"--trace", trace.Path(), hex.Path()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> expected = {
        "# 周期\t地址\t行\t指令\t改变的寄存器",
        "0\t0000H\t-\tMOV A,#05H\tA=05H",
        "1\t0002H\t-\tMOV R7,A\tR7=05H",
        "2\t0003H\t-\tMOV DPTR,#1234H\tDPTR=1234H",
        "4\t0006H\t-\tSJMP 0006H\t",
    };
    EXPECT_EQ(Lines(ReadBytes(trace.Path())), expected);
}

TEST(QelsimTrace, QelLinesAndTheCycleLimit) {
    const TempFile source("tr.QEL",
                          "$30H:count,\r\n"
                          "start:  count=R7\r\n"
                          "again:  +count, A=count\r\n"
                          "        { < }\r\n");
    const TempPath trace("trace2.txt");
    const QelsimRun run = Qelsim({"--trace", trace.Path(), "--set", "R7=7", source.Path()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(ReadBytes(trace.Path()));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "0\t0000H\t2\tMOV 30H,R7\t");
    EXPECT_EQ(lines[2], "2\t0002H\t3\tINC 30H\t");
    EXPECT_EQ(lines[3], "3\t0004H\t3\tMOV A,30H\tA=08H PSW=01H");
    EXPECT_EQ(lines[4], "4\t0006H\t4\tLJMP 0006H\t");

    // An endless loop: the trace stops where the run does.
    const TempFile endless("tr2.HEX", HexText({0xD2, 0xAF, 0xD2, 0xA9, 0x80, 0xFE}));
    const QelsimRun limited =
        Qelsim({"--trace", trace.Path(), "--max-cycles", "99", endless.Path()});
    EXPECT_EQ(limited.status, 3);
    const std::vector<std::string> bounded = Lines(ReadBytes(trace.Path()));
    ASSERT_GT(bounded.size(), 2u);
    EXPECT_EQ(bounded.back().substr(0, 3), "98\t");
}

TEST(QelsimTrace, AnInterruptEntryHasItsOwnLineAndNamesAreTheChips) {
    // 0000H LJMP 0030H; 000BH RETI; 0030H: Timer 0 in mode 2 from FEH, its interrupt on.
    std::vector<std::uint8_t> code(0x40, 0x00);
    const std::vector<std::uint8_t> start = {0x75, 0x89, 0x02, 0x75, 0x8C, 0xFE, 0x75, 0x8A,
                                             0xFE, 0x75, 0xA8, 0x82, 0xD2, 0x8C, 0x80, 0xFE};
    code[0] = 0x02;
    code[1] = 0x00;
    code[2] = 0x30;
    code[0x0B] = 0x32;
    std::copy(start.begin(), start.end(), code.begin() + 0x30);
    const TempFile hex("irq.HEX", HexText(code));
    const TempPath trace("trace_irq.txt");
    Qelsim({"--trace", trace.Path(), "--max-cycles", "30", hex.Path()});
    const std::vector<std::string> lines = Lines(ReadBytes(trace.Path()));
    ASSERT_GT(lines.size(), 8u);
    EXPECT_EQ(lines[2], "2\t0030H\t-\tMOV TMOD,#02H\t");
    EXPECT_EQ(lines[5], "8\t0039H\t-\tMOV IE,#82H\t");
    EXPECT_EQ(lines[6], "10\t003CH\t-\tSETB TR0\t");
    std::size_t entry = 0;
    for (std::size_t k = 0; k < lines.size() && entry == 0; ++k) {
        if (lines[k].find("中断") != std::string::npos) entry = k;
    }
    ASSERT_NE(entry, 0u);
    const std::string& line = lines[entry];
    const std::string cycle = line.substr(0, line.find('\t'));
    EXPECT_EQ(line.substr(cycle.size()), "\t000BH\t-\t中断 T0\tSP=09H");
    // The instruction it followed kept its own cycles and no push of the entry's.
    EXPECT_EQ(lines[entry - 1].find("SP="), std::string::npos) << lines[entry - 1];
    EXPECT_EQ(lines[entry + 1],
              std::to_string(std::stoull(cycle) + 2) + "\t000BH\t-\tRETI\tSP=07H");
}

// --- The Value Change Dump ------------------------------------------------------------------

struct VcdVar {
    std::string Name;
    int Width = 0;
};

struct Vcd {
    std::string Timescale;
    std::map<std::string, VcdVar> Vars;  // by identifier
    // Each signal's values in time order: (time in ns, value as written).
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>> Values;
    std::uint64_t LastTime = 0;
    // The values of a signal by its name.
    const std::vector<std::pair<std::uint64_t, std::string>>& Of(const std::string& name) const {
        for (const auto& [id, var] : Vars) {
            if (var.Name == name) return Values.at(id);
        }
        static const std::vector<std::pair<std::uint64_t, std::string>> kNone;
        return kNone;
    }
};

// Reads the syntax of IEEE 1364's four-state VCD as far as a waveform viewer needs it:
// declaration commands closed by $end, scopes balanced, identifiers declared once, times
// that only grow, values of declared signals and of their width.
std::optional<Vcd> ParseVcd(const std::string& text, std::string& error) {
    std::istringstream in(text);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    Vcd vcd;
    std::size_t i = 0;
    int depth = 0;
    const auto fail = [&](const std::string& why) {
        error = why + " at token " + std::to_string(i);
        return std::nullopt;
    };
    // Declarations.
    for (;;) {
        if (i >= tokens.size()) return fail("no $enddefinitions");
        const std::string keyword = tokens[i++];
        std::vector<std::string> body;
        while (i < tokens.size() && tokens[i] != "$end") body.push_back(tokens[i++]);
        if (i >= tokens.size()) return fail(keyword + " without $end");
        ++i;
        if (keyword == "$enddefinitions") break;
        if (keyword == "$timescale") {
            for (const std::string& b : body)
                vcd.Timescale += (vcd.Timescale.empty() ? "" : " ") + b;
        } else if (keyword == "$scope") {
            if (body.size() != 2) return fail("bad $scope");
            ++depth;
        } else if (keyword == "$upscope") {
            if (--depth < 0) return fail("$upscope without $scope");
        } else if (keyword == "$var") {
            if (body.size() < 4 || body[0] != "wire") return fail("bad $var");
            VcdVar var{body[3], std::stoi(body[1])};
            if (var.Width < 1) return fail("bad width");
            if (!vcd.Vars.emplace(body[2], var).second) return fail("identifier declared twice");
            vcd.Values[body[2]];
        } else if (keyword != "$version" && keyword != "$date" && keyword != "$comment") {
            return fail("unknown declaration " + keyword);
        }
    }
    if (depth != 0) return fail("scopes not closed");
    if (vcd.Timescale.empty()) return fail("no $timescale");
    // Value changes.
    bool timed = false;
    std::uint64_t now = 0;
    for (; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (t == "$dumpvars" || t == "$end") continue;
        if (t[0] == '#') {
            const std::uint64_t time = std::stoull(t.substr(1));
            if (timed && time <= now) return fail("time does not grow");
            now = time;
            timed = true;
            continue;
        }
        if (!timed) return fail("a value before the first time");
        std::string value, id;
        if (t[0] == 'b') {
            if (i + 1 >= tokens.size()) return fail("vector without identifier");
            value = t.substr(1);
            id = tokens[++i];
            if (value.empty() || value.find_first_not_of("01xz") != std::string::npos) {
                return fail("bad vector value");
            }
        } else {
            value = t.substr(0, 1);
            id = t.substr(1);
            if (value.find_first_not_of("01xz") != std::string::npos) return fail("bad scalar");
        }
        const auto var = vcd.Vars.find(id);
        if (var == vcd.Vars.end()) return fail("undeclared identifier " + id);
        if (static_cast<int>(value.size()) > var->second.Width) return fail("value too wide");
        if (t[0] != 'b' && var->second.Width != 1) return fail("scalar for a vector");
        vcd.Values[id].push_back({now, value});
    }
    vcd.LastTime = now;
    return vcd;
}

TEST(QelsimVcd, ReaderRefusesBrokenDumps) {
    const std::string head =
        "$timescale 1 ns $end\n$scope module m $end\n$var wire 1 ! a $end\n"
        "$var wire 8 \" b [7:0] $end\n$upscope $end\n$enddefinitions $end\n";
    std::string error;
    EXPECT_TRUE(ParseVcd(head + "#0\n1!\nb101 \"\n#5\n0!\n", error)) << error;
    for (const std::string& bad :
         {head + "#5\n1!\n#5\n0!\n", head + "1!\n", head + "#0\n1?\n", head + "#0\nb12 \"\n",
          head + "#0\n1\"\n", head + "#0\nb111111111 \"\n", std::string("$timescale 1 ns\n"),
          head.substr(0, head.find("$upscope")) + "$enddefinitions $end\n#0\n"}) {
        EXPECT_FALSE(ParseVcd(bad, error)) << bad;
    }
}

TEST(QelsimVcd, PinsSerialLineAndFlagsAtTheCrystalsTimes) {
    // MOV SCON,#40H; MOV TMOD,#20H; MOV TH1,#0FDH; MOV TL1,#0FDH; SETB TR1; MOV P1,#55H;
    // MOV SBUF,#41H; JNB TI,$; MOV P1,#0AAH; SJMP $
    const std::vector<std::uint8_t> code = {
        0x75, 0x98, 0x40, 0x75, 0x89, 0x20, 0x75, 0x8D, 0xFD, 0x75, 0x8B, 0xFD, 0xD2, 0x8E,
        0x75, 0x90, 0x55, 0x75, 0x99, 0x41, 0x30, 0x99, 0xFD, 0x75, 0x90, 0xAA, 0x80, 0xFE};
    const TempFile hex("v.HEX", HexText(code));
    const TempPath vcd_path("w.vcd");
    const QelsimRun run = Qelsim({"--vcd", vcd_path.Path(), hex.Path()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string error;
    const auto vcd = ParseVcd(ReadBytes(vcd_path.Path()), error);
    ASSERT_TRUE(vcd) << error;
    EXPECT_EQ(vcd->Timescale, "1 ns");
    // MOV SCON 0-1, MOV TMOD 2-3, MOV TH1 4-5, MOV TL1 6-7, SETB TR1 8, MOV P1 9-10: the
    // pins change at the end of cycle 10, 11000 ns at 12 MHz.
    const auto& p1 = vcd->Of("P1");
    ASSERT_EQ(p1.size(), 3u);
    EXPECT_EQ(p1[0], (std::pair<std::uint64_t, std::string>{0, "11111111"}));
    EXPECT_EQ(p1[1], (std::pair<std::uint64_t, std::string>{11000, "01010101"}));
    EXPECT_EQ(p1[2].second, "10101010");
    // 'A' = 01000001: start 0, data 1 0 0 0 0 0 1 0 (LSB first), stop 1, each bit 96 cycles
    // (Timer 1 reloaded from 0FDH, 32 overflows a bit).
    const auto& txd = vcd->Of("TXD");
    std::vector<std::string> levels;
    for (const auto& [time, value] : txd) levels.push_back(value);
    EXPECT_EQ(levels, (std::vector<std::string>{"1", "0", "1", "0", "1", "0", "1"}));
    ASSERT_EQ(txd.size(), 7u);
    const auto bits = [&](int k) {  // the span of change k in bit times, rounded
        return static_cast<int>(
            (txd[static_cast<std::size_t>(k) + 1].first - txd[k].first + 48000) / 96000);
    };
    EXPECT_EQ(bits(1), 1);  // start
    EXPECT_EQ(bits(2), 1);  // d0
    EXPECT_EQ(bits(3), 5);  // d1..d5
    EXPECT_EQ(bits(4), 1);  // d6
    EXPECT_EQ(bits(5), 1);  // d7
    const auto& tf1 = vcd->Of("TF1");
    ASSERT_EQ(tf1.size(), 2u);
    EXPECT_EQ(tf1[1].second, "1");
    EXPECT_EQ(vcd->Of("RXD").size(), 1u);
    EXPECT_EQ(vcd->Of("TF2").size(), 1u);
    // The last change is the second MOV P1; the dump goes on to the stop, which waits for
    // the stop bit (TI comes at its start, 96 cycles before the halt can).
    EXPECT_GE(vcd->LastTime, p1[2].first + 90000);

    // GTKWave's own reader (vcd2fst, in the gtkwave package) takes it as well.
    if (std::system("command -v vcd2fst >/dev/null 2>&1") != 0) return;
    const TempPath fst("w.fst");
    const std::string convert =
        "vcd2fst '" + vcd_path.Path() + "' '" + fst.Path() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(convert.c_str()), 0);
    EXPECT_GT(std::filesystem::file_size(fst.Path()), 0u);
}

// With --uart-baud the far side drives RXD at its own rate: 'U' (55H) changes the line at
// every bit, 104,167 ns apart at 9,600 baud, whatever the cycle (1,085 ns at 11.0592 MHz).
TEST(QelsimVcd, RxdAtTheFarSidesRate) {
    // MOV TMOD,#20H; MOV TH1,#0FDH; MOV TL1,#0FDH; SETB TR1; MOV SCON,#50H; JNB RI,$; SJMP $
    const TempFile hex(
        "vr.HEX", HexText({0x75, 0x89, 0x20, 0x75, 0x8D, 0xFD, 0x75, 0x8B, 0xFD, 0xD2, 0x8E, 0x75,
                           0x98, 0x50, 0x30, 0x98, 0xFD, 0x80, 0xFE}));
    const TempPath vcd_path("w3.vcd");
    const QelsimRun run = Qelsim({"--vcd", vcd_path.Path(), "--xtal", "11059200", "--uart-baud",
                                  "9600", "--uart-in", "U", "--expect", "SBUF=55H", hex.Path()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string error;
    const auto vcd = ParseVcd(ReadBytes(vcd_path.Path()), error);
    ASSERT_TRUE(vcd) << error;
    const auto& rxd = vcd->Of("RXD");
    // Idle, then start 0, data 1 0 1 0 1 0 1 0 and stop 1 (RI comes in the stop bit's middle).
    ASSERT_EQ(rxd.size(), 11u);
    for (std::size_t k = 1; k < rxd.size(); ++k) {
        EXPECT_EQ(rxd[k].second, k % 2 == 1 ? "0" : "1") << k;
        if (k >= 2) {
            EXPECT_NEAR(static_cast<double>(rxd[k].first - rxd[k - 1].first), 104167.0, 1085.0)
                << k;
        }
    }
}

TEST(QelsimVcd, OtherCrystalsAndTheCycleLimit) {
    const TempFile endless("vl.HEX", HexText({0xB2, 0x90, 0x80, 0xFC}));  // CPL P1.0; SJMP
    const TempPath vcd_path("w2.vcd");
    const QelsimRun run = Qelsim({"--vcd", vcd_path.Path(), "--xtal", "11059200", "--chip", "8051",
                                  "--max-cycles", "3000", endless.Path()});
    EXPECT_EQ(run.status, 3);
    std::string error;
    const auto vcd = ParseVcd(ReadBytes(vcd_path.Path()), error);
    ASSERT_TRUE(vcd) << error;
    EXPECT_TRUE(vcd->Of("TF2").empty()) << "the 8051 has no Timer 2";
    const auto& p1 = vcd->Of("P1");
    // One change a loop of 3 cycles, none after the limit (3000 cycles, 3255208 ns).
    EXPECT_EQ(p1.size(), 1u + 1000u);
    EXPECT_LE(vcd->LastTime, 3255209u);
    EXPECT_EQ(p1[1].first, 1085u);  // the end of cycle 1: 12 / 11.0592 MHz
}

}  // namespace
}  // namespace qeltest
