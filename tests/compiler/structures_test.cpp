#include "compiler/structures.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "support/code_text.h"

namespace qel {
namespace {

// The bytes in hex digits, as the listing shows them.
std::u16string HexOf(const std::vector<std::uint8_t>& bytes) {
    std::u16string out;
    for (std::uint8_t byte : bytes) out += Hex(byte, 2);
    return out;
}

FixupTarget Begin(std::int32_t number) {
    return {FixupTargetKind::StructureBegin, number};
}
FixupTarget End(std::int32_t number) {
    return {FixupTargetKind::StructureEnd, number};
}

TEST(Structures, NumbersStackAndAddresses) {
    Document d;
    Compilation c(d);
    c.LineIndex = 2;
    OpenStructure(c, 0x10);
    EXPECT_EQ(c.CurrentStructure, 1);
    OpenStructure(c, 0x12);
    EXPECT_EQ(c.CurrentStructure, 2);
    EXPECT_EQ(c.StructureStack, (std::vector<std::int32_t>{1, 2}));
    CloseStructure(c, 0x20);
    EXPECT_EQ(c.CurrentStructure, 1);
    CloseStructure(c, 0x30);
    EXPECT_EQ(c.CurrentStructure, kNoStructure);
    OpenStructure(c, 0x40);
    EXPECT_EQ(c.CurrentStructure, 3);
    CloseStructure(c, 0x41);
    EXPECT_EQ(StructureAddress(c, Begin(1)), 0x10);
    EXPECT_EQ(StructureAddress(c, End(1)), 0x30);
    EXPECT_EQ(StructureAddress(c, Begin(2)), 0x12);
    EXPECT_EQ(StructureAddress(c, End(2)), 0x20);
    EXPECT_EQ(StructureAddress(c, End(3)), 0x41);
    EXPECT_TRUE(c.Messages.empty());
    EXPECT_EQ(StructureAddress(c, End(4)), 0);
    EXPECT_EQ(StructureAddress(c, Begin(-1)), 0);
    EXPECT_EQ(MessageLines(c.Messages), (std::vector<std::u16string>{u"3: 结构不正确!", u"3: 结构不正确!"}));
}

TEST(Structures, CloseWithoutOpen) {
    Document d;
    Compilation c(d);
    c.LineIndex = 6;
    CloseStructure(c, 5);
    EXPECT_EQ(c.CurrentStructure, 0);
    EXPECT_EQ(MessageLines(c.Messages), (std::vector<std::u16string>{u"7: } 缺少匹配的 { "}));
    EXPECT_TRUE(c.StructureBegins.empty());
    EXPECT_TRUE(c.StructureEnds.empty());
}

TEST(Structures, OnlyClosedStructuresReachTheProgram) {
    Document d;
    Compilation c(d);
    c.LineIndex = 1;
    CloseStructure(c, 3);  // unmatched: nothing to record
    c.LineIndex = 2;
    OpenStructure(c, 0x10);
    c.LineIndex = 4;
    OpenStructure(c, 0x14);
    c.LineIndex = 5;
    CloseStructure(c, 0x18);
    c.LineIndex = 9;
    OpenStructure(c, 0x20);  // left open
    EXPECT_EQ(c.Code.Structures, (std::vector<ProgramStructure>{{4, 5, 0x14, 0x18}}));
}

TEST(Structures, TenThousandthStructureIsAnError) {
    Document d;
    Compilation c(d);
    c.LineIndex = 0;
    for (int i = 0; i < 9999; ++i) {
        OpenStructure(c, i);
        CloseStructure(c, i + 1);
    }
    EXPECT_TRUE(c.Messages.empty());
    EXPECT_EQ(StructureAddress(c, Begin(9999)), 9998);
    c.LineIndex = 41;
    OpenStructure(c, 20000);
    EXPECT_EQ(MessageLines(c.Messages), (std::vector<std::u16string>{u"42: 结构数量超出 9999 个!"}));
    // The braces stay balanced: the closing brace pops it without a message of its own.
    CloseStructure(c, 20001);
    EXPECT_EQ(c.Messages.size(), 1u);
    EXPECT_TRUE(c.StructureStack.empty());
    EXPECT_EQ(c.CurrentStructure, kNoStructure);
    // Its jumps resolve against the spare number 0.
    EXPECT_EQ(StructureAddress(c, Begin(0)), 20000);
    EXPECT_EQ(StructureAddress(c, End(0)), 20001);
}

struct MarkerCase {
    std::u16string code;
    std::int32_t line_address;
    std::u16string resolved;
    std::vector<std::u16string> messages;
};

// Line 5 of a program whose line 26 (1AH) starts at 1234H and line 2 at 0040H; its code
// as code_text.h writes it, emitted through the emitter.
// Structure 0001 spans 0010H..0100H, structure 0002 0020H..0022H; 0003 is never closed.
TEST(ResolveFixups, LabelsStructuresAndOffsets) {
    const MarkerCase cases[] = {
        {u"E4F5", 0x12, u"E4F5", {}},
        {u"", 0x12, u"", {}},
        {u"12:001A", 0, u"121234", {}},
        // Markers hold 0-based line indexes: the first line is 0000.
        {u"02:0000", 0, u"020777", {}},
        {u"02:001A02:0002",
         0,
         u"02123402"
         u"0040",
         {}},
        {u"02;{0001", 0, u"020010", {}},
        {u"02;}0001", 0, u"020100", {}},
        {u"02;}0001;}0001", 0, u"0201000100", {}},
        {u"02;}0003", 0, u"020000", {u"5: 结构不正确!"}},
        {u"02;}0003;}0003", 0, u"0200000000", {u"5: 结构不正确!"}},
        // Back to 0010H from an instruction at 0012H whose offset is at 0013H: -4.
        {u"80!{0001", 0x12, u"80FC", {}},
        {u"E480!{0001", 0x11, u"E480FC", {}},
        // +126 forward is accepted, +127 is not.
        {u"70!}0001", 0x100 - 2 - 126, u"707E", {}},
        {u"70!}0001", 0x100 - 2 - 127, u"7000", {u"5: ?...> 跳转出界!"}},
        // -127 back is accepted, -128 is not.
        {u"80!{0002", 0x20 + 127 - 2, u"8081", {}},
        {u"80!{0002", 0x20 + 128 - 2, u"8000", {u"5: ?...< 跳转出界!"}},
        // A label marker to the left of an offset counts as two bytes once resolved.
        {u"12:001A80!{0002", 0x20, u"12123480FB", {}},
        {u"02;{000180!{0002", 0x20, u"02001080FB", {}},
        // The same offset marker twice: each gets its own distance.
        {u"70!}000270!}0002", 0x1E, u"70027000", {}},
        {u"80!{0009", 0x100, u"8000", {u"5: 结构不正确!", u"5: ?...< 跳转出界!"}},
        {u"80!{0009", 0x01, u"80FD", {u"5: 结构不正确!"}},
    };
    for (const MarkerCase& k : cases) {
        std::vector<std::u16string> lines(30, u"");
        Document d;
        d.SetLines(lines);
        Compilation c(d);
        c.Code.Lines.resize(30);
        c.LineAddresses.assign(31, 0);
        c.LineAddresses[0] = 0x0777;
        c.LineAddresses[26] = 0x1234;
        c.LineAddresses[2] = 0x40;
        c.LineIndex = 0;
        OpenStructure(c, 0x10);
        OpenStructure(c, 0x20);
        CloseStructure(c, 0x22);
        CloseStructure(c, 0x100);
        OpenStructure(c, 0x200);
        c.LineIndex = 4;
        c.LineAddresses[4] = k.line_address;
        qeltest::EmitCodeText(c, k.code);
        EXPECT_EQ(qeltest::CodeText(c.LineBytes, c.Fixups, 4), k.code);
        c.Code.Lines[4].Bytes = c.LineBytes;
        ResolveFixups(c);
        EXPECT_EQ(HexOf(c.Code.Lines[4].Bytes), k.resolved) << ToUtf8(k.code);
        EXPECT_EQ(MessageLines(c.Messages), k.messages) << ToUtf8(k.code);
    }
}

// A fix-up takes the width of its kind and advances the code address by it; one whose
// target lies outside the program resolves to 0 without a crash.
TEST(ResolveFixups, WidthsAndTargetsOutsideTheProgram) {
    struct Case {
        FixupKind kind;
        FixupTarget target;
        std::u16string resolved;
        std::size_t messages;
    };
    const Case cases[] = {
        {FixupKind::Absolute, {FixupTargetKind::Line, -1}, u"E40000", 0},
        {FixupKind::Absolute, {FixupTargetKind::Line, 0xFFFF}, u"E40000", 0},
        {FixupKind::Absolute, Begin(-5), u"E40000", 1},
        {FixupKind::Absolute, End(12345), u"E40000", 1},
        {FixupKind::Relative, Begin(7), u"E4FE", 1},
    };
    for (const Case& k : cases) {
        Document d;
        Compilation c(d);
        c.Code.Lines.resize(1);
        c.LineAddresses.assign(2, 0);
        c.LineIndex = 0;
        c.Emit(0xE4);
        c.EmitFixup(k.kind, k.target);
        EXPECT_EQ(c.CodeAddress, static_cast<std::int32_t>(c.LineBytes.size()));
        EXPECT_EQ(c.Fixups.back().Width, k.kind == FixupKind::Absolute ? 2 : 1);
        c.Code.Lines[0].Bytes = c.LineBytes;
        ResolveFixups(c);
        EXPECT_EQ(HexOf(c.Code.Lines[0].Bytes), k.resolved);
        EXPECT_EQ(c.Messages.size(), k.messages);
    }
}

}  // namespace
}  // namespace qel
