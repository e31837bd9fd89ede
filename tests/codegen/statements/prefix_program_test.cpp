// Prefix statements in whole programs: structures, calls, jumps and data after pass 3
// has put in the addresses, checked against the same programs assembled by as31.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "support/assembler.h"
#include "support/translate.h"

namespace qeltest {
namespace {

// The data bytes of an Intel HEX text in record order, as hex text ("0208..."); the
// programs below are contiguous from address 0.
std::string HexData(const std::string& hex) {
    std::string data;
    std::size_t start = 0;
    while ((start = hex.find(':', start)) != std::string::npos) {
        const std::size_t count = std::stoul(hex.substr(start + 1, 2), nullptr, 16);
        if (hex.substr(start + 7, 2) == "00") data += hex.substr(start + 9, 2 * count);
        start += 1;
    }
    return data;
}

struct ProgramCase {
    std::vector<std::u16string> lines;
    std::string mnemonics;  // the same program for as31 at address 0
};

const ProgramCase kPrograms[] = {
    // A loop: "<" jumps back to the first instruction after "{".
    {{u"{", u"+R0", u"<", u"}", u"~"}, "top: inc r0; ljmp top; nop"},
    // ">" leaves the innermost structure, ">>" the one around it.
    {{u"{", u"  {", u"    >>", u"    >", u"    <", u"  }", u"  >", u"}", u"~"},
     "outer:; inner: ljmp outer_end; ljmp inner_end; ljmp inner; inner_end: ljmp outer_end;"
     "outer_end: nop"},
    // A structure on one line; an empty one after it emits nothing.
    {{u"{ <, > }", u"{}", u"/"}, "here: ljmp here; ljmp there; there: ret"},
    // A subroutine called before its label's line, left with "/".
    {{u"*SUB", u"~", u"SUB: +A", u"/"}, "lcall sub; nop; sub: inc a; ret"},
    // Data bytes and words, a word holding a label's address, jumps over and through them.
    {{u"!START", u"TABLE: #1,#2,#0AH,##1234H,##TABLE", u"START: !DP[R1]", u"!DP", u"//"},
     "ljmp start; table: .db 1,2,0ah; .dw 1234h,table; start: mov a,r1; jmp @a+dptr;"
     "clr a; jmp @a+dptr; reti"},
    // Every family once, on one line.
    {{u"$30H:v", u"+v,-v,/v,<v,>v,++v,--v,<>v,/C,$A"},
     "inc 30h; dec 30h; xrl 30h,#0ffh; xch a,30h; rlc a; xch a,30h; xch a,30h; rrc a;"
     "xch a,30h; push 30h; pop 30h; xch a,30h; swap a; xch a,30h; cpl c; da a"},
};

TEST(PrefixPrograms, AgreeWithAssembler) {
    if (!AssemblerAvailable()) GTEST_SKIP() << "as31 not installed";
    for (const ProgramCase& program : kPrograms) {
        SCOPED_TRACE(program.mnemonics);
        qel::CompileResult result = CompileProgram(program.lines);
        ASSERT_TRUE(result.Succeeded)
            << qel::ToUtf8(result.Problems.empty() ? std::u16string() : result.Problems.front());
        EXPECT_EQ(HexData(result.Hex), Assemble(program.mnemonics));
    }
}

// The driver hands every statement that starts with a prefix character to the prefix
// translator; declarations of earlier lines are known to it.
TEST(PrefixPrograms, ReachedThroughTheDriver) {
    Translation t = Translate({u"$30H:cnt", u"L:"}, u"*L");
    EXPECT_EQ(t.code, u"12:0001");
    EXPECT_EQ(t.bytes, 3);
    EXPECT_TRUE(t.messages.empty());

    t = Translate({u"$30H:cnt"}, u"-cnt");
    EXPECT_EQ(t.code, u"1530");

    t = Translate({u"$$2000H:buf"}, u"*buf");
    EXPECT_EQ(t.messages, std::vector<std::u16string>{u"2: **buf 调用目标错误!"});

    t = Translate({}, u"<");  // structure 0001 is open
    EXPECT_EQ(t.code, u"02;{0001");

    t = Translate({}, u"<", false);
    EXPECT_EQ(t.messages, std::vector<std::u16string>{u"1: < 必须在结构内使用!"});
}

// Structure faults surface in pass 3 with the line of the jump.
TEST(PrefixPrograms, JumpToAStructureClosedWithoutOpening) {
    qel::CompileResult result = CompileProgram({u"}", u"<"});
    EXPECT_EQ(result.Problems,
              (std::vector<std::u16string>{u"1: } 缺少匹配的 { ", u"2: 结构不正确!"}));
}

}  // namespace
}  // namespace qeltest
