// The names of places in the machine, as every face resolves and describes them.
#include <gtest/gtest.h>

#include "common/text.h"
#include "sim/names.h"
#include "support/translate.h"

namespace qel::sim {
namespace {

// Compiles a source whose symbols the cases below look up: pattern sits at 30H, flags at 28H,
// blink is bit 00H, ext is external 1000H, LED aliases P1, n is the constant 10 and start is a
// label at 0000H. EXPECT_TRUE stands here because gtest's fatal ASSERT macros only work in
// functions returning void, so on failure r.Code is still returned.
Program SmallProgram() {
    CompileResult r =
        qeltest::CompileProgram({u"$30H:pattern,", u"$28H:flags,", u".0:blink,", u"$$1000H:ext,",
                                 u"LED==P1", u"n==10", u"start: pattern=#5", u"{ < }"});
    EXPECT_TRUE(r.Succeeded) << (r.Problems.empty() ? "" : ToUtf8(r.Problems[0]));
    return r.Code;
}

// Names match in either case (r3, dp), and plain numbers are decimal, so 48 is internal RAM 30H.
// Bit addresses follow the 8051 rule. Bit n of a bit-addressable SFR is its address plus n, so
// P1.0 is 90H. Bit n of a byte in 20H..2FH is (byte − 20H) × 8 + n, so 20H.3 is 03H and flags.1,
// at 28H, is 8 × 8 + 1 = 41H.
TEST(ResolvePlace, EveryKindOfName) {
    const Program program = SmallProgram();
    struct Case {
        const char* Name;
        PlaceKind Kind;
        ViewLocation Location;
        std::uint32_t Address;
        const char* Words;
    };
    for (const Case& c : {
             Case{"r3", PlaceKind::Register, ViewLocation::R, 3, "寄存器 R3"},
             Case{"A", PlaceKind::Accumulator, ViewLocation::A, 0, "累加器 A"},
             Case{"DPTR", PlaceKind::Dptr, ViewLocation::Dptr, 0, "数据指针 DPTR"},
             Case{"dp", PlaceKind::Dptr, ViewLocation::Dptr, 0, "数据指针 DPTR"},
             Case{"PC", PlaceKind::Pc, ViewLocation::Pc, 0, "程序计数器 PC"},
             // The compiler enters C at DFH; as a place it is the carry, PSW.7.
             Case{"C", PlaceKind::Bit, ViewLocation::Bit, 0xD7, "位 D7H"},
             Case{"CY", PlaceKind::Bit, ViewLocation::Bit, 0xD7, "位 D7H"},
             Case{"PSW.7", PlaceKind::Bit, ViewLocation::Bit, 0xD7, "位 D7H"},
             Case{"P1.0", PlaceKind::Bit, ViewLocation::Bit, 0x90, "位 90H"},
             Case{"20H.3", PlaceKind::Bit, ViewLocation::Bit, 0x03, "位 03H"},
             Case{"flags.1", PlaceKind::BitVariable, ViewLocation::Bit, 0x41, "位变量 41H"},
             Case{"TR0", PlaceKind::Bit, ViewLocation::Bit, 0x8C, "位 8CH"},
             Case{"P1", PlaceKind::Sfr, ViewLocation::Sfr, 0x90, "特殊功能寄存器 90H"},
             Case{"LED", PlaceKind::Sfr, ViewLocation::Sfr, 0x90, "特殊功能寄存器 90H"},
             Case{"T2CON", PlaceKind::Sfr, ViewLocation::Sfr, 0xC8, "特殊功能寄存器 C8H"},
             Case{"pattern", PlaceKind::ByteVariable, ViewLocation::Direct, 0x30, "字节变量 30H"},
             Case{"blink", PlaceKind::BitVariable, ViewLocation::Bit, 0x00, "位变量 00H"},
             Case{"ext", PlaceKind::ExternalVariable, ViewLocation::Xram, 0x1000, "外部变量 1000H"},
             Case{"30H", PlaceKind::InternalRam, ViewLocation::Iram, 0x30, "内部RAM 30H"},
             Case{"48", PlaceKind::InternalRam, ViewLocation::Iram, 0x30, "内部RAM 30H"},
             Case{"X:0100H", PlaceKind::ExternalRam, ViewLocation::Xram, 0x100, "外部RAM 0100H"},
             Case{"C:0003H", PlaceKind::CodeMemory, ViewLocation::Code, 3, "程序存储器 0003H"},
         }) {
        std::string error;
        const auto place = ResolvePlace(c.Name, &program, Chip::I8052, error);
        ASSERT_TRUE(place) << c.Name << ": " << error;
        EXPECT_EQ(place->Kind, c.Kind) << c.Name;
        EXPECT_EQ(place->Location, c.Location) << c.Name;
        EXPECT_EQ(place->Address, c.Address) << c.Name;
        EXPECT_EQ(DescribePlace(*place), c.Words) << c.Name;
    }
}

// A label resolves yet has no location. The result is non-empty and error is filled in as well, so
// callers must test HasLocation rather than the optional alone. A constant describes itself with
// its value.
TEST(ResolvePlace, ValuesAndRefusals) {
    const Program program = SmallProgram();
    std::string error;
    const auto label = ResolvePlace("start", &program, Chip::I8052, error);
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->HasLocation());
    EXPECT_EQ(DescribePlace(*label), "标号 0000H");
    EXPECT_EQ(error, "start is a label, not a location");
    const auto constant = ResolvePlace("n", &program, Chip::I8052, error);
    ASSERT_TRUE(constant);
    EXPECT_EQ(DescribePlace(*constant), "常量 = 10");

    struct Refused {
        const char* Name;
        Chip On;
        const char* Error;
    };
    // Each refusal leaves the optional empty and sets error. 90H exists only in the 8052's upper
    // RAM, and T2CON is an 8052-only SFR. X: addresses stop at 16 bits, a port bit index stops at
    // 7, and 30H lies above the bit-addressable 20H..2FH.
    for (const Refused& r :
         {Refused{"nothing", Chip::I8052, "unknown location nothing"},
          {"90H", Chip::I8051, "90H is beyond the internal RAM (7FH is the last address)"},
          {"T2CON", Chip::I8051, "unknown location T2CON"},
          {"X:10000H", Chip::I8052, "bad address in X:10000H (a number up to 0FFFFH)"},
          {"P1.8", Chip::I8052, "unknown location P1.8"},
          {"30H.1", Chip::I8052, "unknown location 30H.1"}}) {
        EXPECT_FALSE(ResolvePlace(r.Name, &program, r.On, error)) << r.Name;
        EXPECT_EQ(error, r.Error);
    }
    // Without a program (a HEX file) the chip's names still resolve.
    const auto p1 = ResolvePlace("p1", nullptr, Chip::I8051, error);
    ASSERT_TRUE(p1);
    EXPECT_EQ(p1->Address, 0x90u);
    EXPECT_FALSE(ResolvePlace("pattern", nullptr, Chip::I8052, error));
}

// Given a machine, the description gains the current value: PSW = 80H makes CY (bit D7H) 1, and
// DPH 12H with DPL 34H reads as DPTR 1234H.
TEST(DescribePlace, WithTheMachinesValue) {
    Machine m(Chip::I8052);
    m.SetSfr(sfr::PSW, 0x80);
    m.SetSfr(sfr::DPL, 0x34);
    m.SetSfr(sfr::DPH, 0x12);
    std::string error;
    EXPECT_EQ(DescribePlace(*ResolvePlace("C", nullptr, Chip::I8052, error), &m), "位 D7H = 1");
    EXPECT_EQ(DescribePlace(*ResolvePlace("DP", nullptr, Chip::I8052, error), &m),
              "数据指针 DPTR = 1234H");
    EXPECT_EQ(DescribePlace(*ResolvePlace("PSW", nullptr, Chip::I8052, error), &m),
              "特殊功能寄存器 D0H = 80H");
}

// Numbers are decimal unless suffixed H (hex) or B (binary), and a hex number must start with a
// digit, so FFH is refused but 0ffh is 255. 12B has a non-binary digit, 1A lacks its H, and
// 4294967296 is 2^32, one past what uint32_t holds.
TEST(ParseQelNumber, AsQelSourceWritesThem) {
    struct Case {
        const char* Text;
        std::optional<std::uint32_t> Value;
    };
    for (const Case& c :
         {Case{"10", 10}, Case{"10H", 0x10}, Case{"0ffh", 0xFF}, Case{"1010B", 10}, Case{"0", 0},
          Case{"FFH", std::nullopt}, Case{"12B", std::nullopt}, Case{"1A", std::nullopt},
          Case{"", std::nullopt}, Case{"4294967296", std::nullopt}}) {
        EXPECT_EQ(ParseQelNumber(c.Text), c.Value) << c.Text;
    }
}

// Every SFR name must find its own address on the 8052. On the 8051 it must be found exactly when
// it is not flagged Only8052. Every bit name maps back to its table address, and registers are
// R0..R7 in either case.
TEST(ChipNames, OneTableServesEveryLookUp) {
    for (const ChipName& sfr : SfrNames()) {
        EXPECT_EQ(FindSfr(sfr.Name, Chip::I8052), sfr.Address) << sfr.Name;
        EXPECT_EQ(FindSfr(sfr.Name, Chip::I8051).has_value(), !sfr.Only8052) << sfr.Name;
    }
    for (const ChipName& bit : BitNames()) EXPECT_EQ(FindBit(bit.Name, Chip::I8052), bit.Address);
    EXPECT_EQ(RegisterNumber("R7"), 7);
    EXPECT_EQ(RegisterNumber("r0"), 0);
    EXPECT_EQ(RegisterNumber("R8"), std::nullopt);
}

}  // namespace
}  // namespace qel::sim
