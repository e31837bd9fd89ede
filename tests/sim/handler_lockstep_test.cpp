// Interrupt handlers against s51: programs assembled with as31, run in both simulators to their
// final SJMP $ and compared like the random programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/hex.h"
#include "sim/lockstep.h"
#include "sim/machine.h"
#include "sim/s51_batch.h"
#include "support/assembler.h"
#include "support/simulator.h"

namespace qeltest {
namespace {

using qel::sim::Chip;

// Assembles a whole program with as31; empty when it fails.
std::vector<std::uint8_t> AssembleProgram(const std::string& source, std::string& error) {
    char pattern[] = "/tmp/qel_as31_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return {};
    const std::filesystem::path dir = pattern;
    std::ofstream(dir / "p.asm") << source;
    const std::string command =
        "cd " + dir.string() + " && " + QEL_AS31 + " -Fhex p.asm > out.txt 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream hex_file(dir / "p.hex");
    std::stringstream hex;
    hex << hex_file.rdbuf();
    std::ifstream out(dir / "out.txt");
    std::stringstream messages;
    messages << out.rdbuf();
    std::filesystem::remove_all(dir);
    const qel::sim::HexImage image = qel::sim::ParseHex(hex.str());
    if (status != 0 || !image.Ok()) {
        error = messages.str() + image.Error;
        return {};
    }
    std::size_t end = image.Bytes.size();
    while (end > 0 && image.Bytes[end - 1] == 0xFF) --end;
    return {image.Bytes.begin(), image.Bytes.begin() + static_cast<std::ptrdiff_t>(end)};
}

// Every program clears internal RAM first (s51 starts with arbitrary bytes) and ends with
// "halt: sjmp halt" after turning interrupts off.
const char* const kClear =
    "        mov r0,#0ffh\n        clr a\nclr1:   mov @r0,a\n        djnz r0,clr1\n"
    "        mov @r0,a\n";

struct HandlerCase {
    const char* name;
    Chip chip;
    std::string body;  // from the reset vector on; kClear is put in at "CLEAR"
    // What differs by design (the data sheet against s51), as Differences prints it.
    std::string expected_differences = "";
};

std::vector<HandlerCase> Cases() {
    return {
        // Requests raised by the program itself (SETB of the request flags), so that the
        // comparison does not hang on when a timer or pin raises them: two priority levels, a
        // high-priority handler nested in a low one, a same-level request waiting for RETI,
        // the natural order among requests at one level, and the instruction that always runs
        // after RETI and after a write to IE or IP.
        {"priorities_and_nesting", Chip::I8052, R"(
        .org 0
        ljmp start
        .org 03h
        ljmp x0
        .org 0bh
        ljmp ht0
        .org 13h
        ljmp x1
        .org 1bh
        ljmp ht1
        .org 23h
        ljmp sp0
        .org 2bh
        ljmp ht2
        .org 100h
x0:     inc 7fh
        inc 30h
        setb tf1
        setb tf0
        nop
        reti
ht0:    inc 7fh
        inc 31h
        reti
x1:     inc 7fh
        inc 32h
        reti
ht1:    inc 7fh
        inc 33h
        mov 40h,30h
        mov 41h,31h
        reti
sp0:    inc 7fh
        inc 34h
        clr ti
        reti
ht2:    inc 7fh
        inc 35h
        clr 0cfh
        reti
start:  mov sp,#60h
CLEAR
        mov ip,#08h
        mov ie,#0bfh
        mov r7,#6
loop:   setb ie1
        setb ie0
        setb ti
        setb 0cfh
        mov ie,#0bfh
        setb tf0
        mov ip,#08h
        inc 36h
        setb tf1
        inc 37h
        djnz r7,loop
        clr ea
halt:   sjmp halt
)",
         // The data sheet: "The interrupt flags are sampled at S5P2 of every machine cycle.
         // The samples are polled during the following machine cycle", and an instruction that
         // is RETI or writes IE or IP lets one more instruction run. A flag set by SETB is
         // therefore answered two instructions later, where s51 answers it at once. Here the
         // SETB TF0 of the INT0 handler is still waiting when the main loop's own SETB TF0
         // runs (after the handler's RETI and the loop's MOV IE, each letting one more
         // instruction through), and the two are answered as one: Timer 0's handler runs 6
         // times, not 12 (its count 31H and the copy in 41H), 42 entries in all, not 48 (7FH),
         // with 24 instructions and 42 cycles fewer; the stack's leftovers (63H) differ.
         "instructions 807 vs 831\ncycles 1276 vs 1318\niram 49: 6 vs 12\niram 65: 6 vs 12\n"
         "iram 99: 38 vs 6\niram 127: 42 vs 48\n"},
        // Edge-triggered INT0 and INT1 from the program's own port writes.
        {"external_edges", Chip::I8052, R"(
        .org 0
        ljmp start
        .org 03h
        inc 7fh
        inc 30h
        reti
        .org 13h
        inc 7fh
        inc 31h
        reti
        .org 30h
start:  mov sp,#60h
CLEAR
        mov tcon,#05h
        mov ie,#85h
        mov r7,#10
loop:   clr p3.2
        nop
        setb p3.2
        clr p3.3
        nop
        setb p3.3
        inc 32h
        djnz r7,loop
        clr ea
halt:   sjmp halt
)",
         // A port write reaches the pin at the end of its instruction; the data sheet samples
         // the pin at S5P2 of the next machine cycle (the NOP) and polls the sample in the
         // cycle after (the SETB P3.x, its last cycle): the request is answered after the
         // SETB, where s51 takes it straight after the CLR P3.x. So the last return address
         // on the stack (61H) is the SETB's successor, three bytes later.
         "iram 97: 76 vs 73\n"},
    };
}

std::string WithClear(std::string body) {
    const std::size_t at = body.find("CLEAR\n");
    return body.replace(at, 6, kClear);
}

TEST(HandlerLockstep, InterruptProgramsAgreeWithS51) {
    if (!SimulatorAvailable() || !AssemblerAvailable()) GTEST_SKIP() << "s51 or as31 missing";
    for (const HandlerCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string error;
        OracleProgram program;
        program.code = AssembleProgram(WithClear(c.body), error);
        ASSERT_FALSE(program.code.empty()) << error;
        // The stop: the last SJMP $ of the image.
        for (std::size_t a = 0; a + 1 < program.code.size(); ++a) {
            if (program.code[a] == 0x80 && program.code[a + 1] == 0xFE) {
                program.stop = static_cast<std::uint16_t>(a);
            }
        }
        const OracleBatch batch = RunInS51({program}, c.chip);
        ASSERT_TRUE(batch.ran) << batch.error;
        const LockstepRun ours = RunToStop(program, c.chip);
        // Each handler counts itself in 7FH. The data sheet's interrupt response is a
        // hardware LCALL of two machine cycles; s51 charges one: ours is one cycle more an
        // interrupt, and nothing else may differ.
        const unsigned interrupts = ours.machine.Iram(0x7F);
        EXPECT_GT(interrupts, 10u);
        OracleState s51 = batch.states[0];
        s51.cycles += interrupts;
        EXPECT_EQ(Differences(ours.machine, s51, c.chip), c.expected_differences);
    }
}

}  // namespace
}  // namespace qeltest
