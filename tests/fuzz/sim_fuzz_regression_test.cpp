// The simulator's fuzz properties on inputs written out here: the edges of HEX text, of a
// machine's set-up and of qelsim's command line (their corpora are replayed with the
// other targets').
#include <gtest/gtest.h>

#include <string>

#include "cli/qelsim_command.h"
#include "sim_properties.h"

namespace qelfuzz {
namespace {

// An empty string from a check means its property held. Explicit lengths keep the embedded NULs,
// which a plain literal would cut at the first one: "@0\0--chip" is nine bytes.
TEST(SimFuzzInputs, EdgesKeepTheirProperties) {
    const struct {
        const char* what;
        std::string (*check)(std::string_view);
        std::string bytes;
    } cases[] = {
        {"empty HEX text", CheckHexLoader, ""},
        {"a record at the top of memory", CheckHexLoader, ":01FFFF00AA57\n:00000001FF\n"},
        {"linear address beyond 64 KB", CheckHexLoader,
         ":020000040001F9\r\n:0100000000FF\r\n:00000001FF\r\n"},
        {"bad checksum after good lines", CheckHexLoader, ":0100000000FF\n:0100010000FF\n"},
        {"no code at all: FFH everywhere", CheckSimulatorRun, std::string(14, '\0')},
        {"undefined instruction at once", CheckSimulatorRun, std::string(14, '\0') + "\xA5"},
        {"jump to itself with interrupts", CheckSimulatorRun,
         std::string("\x00\x10\xFF\x00\x22\x00\xFF\x00\xF0\xFD\x00\x80\x00\x00", 14) + "\x80\xFE"},
        {"edits with no code", CheckViewEdits, std::string(1, '\x01')},
        {"an edit cut short", CheckViewEdits, std::string(65, '\0') + "\x03\x07\x80"},
        {"step back before any step", CheckViewEdits, std::string(65, '\0') + "\x06\x04\x06\x06"},
        {"no arguments", CheckQelsimArguments, ""},
        {"a value missing", CheckQelsimArguments, std::string("@0\0--chip", 9)},
        {"JSON of a good program", CheckQelsimArguments, std::string("--json\0@0", 9)},
        {"a bad HEX file", CheckQelsimArguments, std::string("@1", 2)},
        {"a file that is not there", CheckQelsimArguments, std::string("@2", 2)},
        {"a report next to the program", CheckQelsimArguments,
         std::string("@0\0--junit\0--expect=A=1", 23)},
        {"a trace and a waveform", CheckQelsimArguments,
         std::string("@0\0--trace\0x\0--vcd=y", 20)},
        {"help and version", CheckQelsimArguments, std::string("--help\0-V", 9)},
    };
    // The description names the failing case, since the bytes themselves may be unprintable.
    for (const auto& c : cases) EXPECT_EQ(c.check(c.bytes), "") << c.what;
}

// The prepared programs are there: the good one runs to its loop, the bad one is refused.
TEST(SimFuzzInputs, PreparedProgramsRun) {
    // Each argument list is paired with the exit status RunQelsim must return. Equal bytes up to
    // the expected TH1 value show that the result depends only on that value, 253 against 254.
    const struct {
        std::string bytes;
        int status;
    } cases[] = {
        {std::string("@0\0--until=0011H\0--expect=TH1=253", 33), qel::kQelsimPassed},
        {std::string("@0\0--until=0011H\0--expect=TH1=254", 33), qel::kQelsimExpectFailed},
        {std::string("@0", 2), qel::kQelsimCycleLimit},
        {std::string("@1", 2), qel::kQelsimFailed},
        {std::string("@2", 2), qel::kQelsimFailed},
    };
    // RunQelsim's output and error text both go to /dev/null to keep the test quiet. If the open
    // fails, the ASSERT ends the test before any run.
    std::FILE* null = std::fopen("/dev/null", "w");
    ASSERT_NE(null, nullptr);
    for (const auto& c : cases) {
        EXPECT_EQ(qel::RunQelsim(QelsimFuzzArguments(c.bytes), null, null), c.status) << c.bytes;
    }
    // EXPECT failures do not leave the loop early, so the file is always closed once it was
    // opened.
    std::fclose(null);
}

}  // namespace
}  // namespace qelfuzz
