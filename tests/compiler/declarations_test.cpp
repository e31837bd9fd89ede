/*
 * Checks pass 1 of the compiler, which declares names. Each case builds a Pass1 over a few source
 * lines; Pass1 prepares a Compilation and sends every normalised line through DeclareLine. The
 * test then reads the bit, byte, external-address and constant tables back through Find and
 * compares the message lines in full. Find returns every entry as the text the expectations are
 * written in, and an absent name comes back as an empty string. The DefineConstant cases share one
 * short prelude and set LineIndex by hand before each statement, so their messages carry the
 * number 5.
 */
#include "compiler/declarations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "driver/driver.h"

namespace qel {
namespace {

// Selects which of the four symbol tables Find reads.
enum class Table { Bit, Byte, Address, Constant };

// One expectation: a name, the table to look it up in, and the exact text Find must return for it.
struct Lookup {
    Table table;
    std::u16string name;
    std::u16string value;  // "" = not in that table; constants in decimal
};

// The entry as the tables used to write it: bits and bytes in two hex digits, externals
// in four, labels as ":" and four hex digits of their line, constants in decimal.
std::u16string Find(const Compilation& c, const Lookup& l) {
    // Each case looks in its own table only, so a name that exists in another table still returns
    // an empty string here.
    switch (l.table) {
        case Table::Bit: {
            const std::int32_t* v = c.BitSymbols.Find(l.name);
            // Bit addresses print as two hex digits. For example, bit 7 of a byte at 21H is
            // (21H-20H)*8+7 = 0F.
            return v ? Hex(static_cast<std::uint32_t>(*v), 2) : u"";
        }
        case Table::Byte: {
            const std::int32_t* v = c.ByteSymbols.Find(l.name);
            return v ? Hex(static_cast<std::uint32_t>(*v), 2) : u"";
        }
        case Table::Address: {
            const AddressValue* v = c.AddressSymbols.Find(l.name);
            if (v == nullptr) return u"";
            // External variables and labels share one table, and only the ":" prefix tells them
            // apart. A label on line index 25 reads ":0019", while an external at 8000H reads
            // "8000".
            const std::u16string digits = Hex(static_cast<std::uint32_t>(v->Value), 4);
            return v->Kind == SymbolKind::Label ? u":" + digits : digits;
        }
        case Table::Constant: {
            const std::int64_t* v = c.ConstantSymbols.Find(l.name);
            // Constants print in decimal, so "N==0FFFFH" reads back as 65535.
            return v ? Decimal(*v) : u"";
        }
    }
    // Reached only for a value outside the four enumerators; it keeps every path returning a
    // string.
    return u"";
}

// Runs pass 1 over the lines the way the driver does, then the "==" statements of
// `statements` (each on the line after the last).
struct Pass1 {
    // Declared before c, because c is built from document and members are built in declaration
    // order.
    Document document;
    Compilation c{document};
    explicit Pass1(std::vector<std::u16string> lines) {
        document.SetLines(lines);
        // Both vectors are sized before any line is declared. They have one slot more than there
        // are lines, so every index the loop stores to exists.
        c.LineStatements.resize(static_cast<std::size_t>(document.Size()) + 1);
        c.LineAddresses.assign(document.Size() + 1, 0);
        // Built-ins are declared first. That way "P1" resolves in ".P1:led," and user names such
        // as "a" or "C" are reported as duplicates.
        DeclareBuiltIns(c);
        for (std::int32_t i = 0; i < document.Size(); ++i) {
            // Messages are numbered from LineIndex plus one, so it must be set before DeclareLine
            // runs. Index 5 yields messages starting with "6:".
            c.LineIndex = i;
            std::u16string text = NormaliseLine(document[i]);
            // DeclareLine may rewrite text in place. What gets stored is the text after
            // declaration, so "loop: A = 1" is kept as "A=1,".
            DeclareLine(c, text);
            c.LineStatements[static_cast<std::size_t>(i)] = text;
        }
    }
};

// Source lines, lookups to check after pass 1, and the exact message lines expected, in order.
struct DeclarationCase {
    std::vector<std::u16string> lines;
    std::vector<Lookup> lookups;
    std::vector<std::u16string> messages;
};

TEST(Declarations, LinesFillTheTables) {
    // Worked cases: after "$30H:x,y," a bare "$:" continues at 32H. "buf*3" declares buf0 to buf3
    // at 40H-43H, so "next" lands on 44H. A name in "." taken from a byte gives bit (byte-20H)*8,
    // so 2FH gives 78. A byte at 30H is rejected as a bit source.
    const DeclarationCase cases[] = {
        {{u"$30H:x,y,", u"$:z,"},
         {{Table::Byte, u"x", u"30"}, {Table::Byte, u"y", u"31"}, {Table::Byte, u"z", u"32"}},
         {}},
        {{u"$20H:flags,", u"$21H:f2,"},
         {{Table::Byte, u"flags", u"20"},
          {Table::Bit, u"flags.0", u"00"},
          {Table::Bit, u"FLAGS.7", u"07"},
          {Table::Bit, u"f2.0", u"08"},
          {Table::Bit, u"f2.7", u"0F"},
          {Table::Bit, u"f2.8", u""}},
         {}},
        {{u".20H:b0,"}, {{Table::Bit, u"b0", u"20"}}, {}},
        {{u"$20H:flags,", u".flags:b0,b1,"},
         {{Table::Bit, u"b0", u"00"}, {Table::Bit, u"b1", u"01"}},
         {}},
        {{u"$2FH:last,", u".last:b0,"}, {{Table::Bit, u"b0", u"78"}}, {}},
        {{u".P1:led,key,"}, {{Table::Bit, u"led", u"90"}, {Table::Bit, u"key", u"91"}}, {}},
        {{u"$30H:v,", u".v:b0,"}, {{Table::Bit, u"b0", u"30"}}, {u"2: v 不可位寻址!"}},
        {{u".nope:b0,"},
         {{Table::Bit, u"b0", u"00"}},
         {u"1: nope 变量未声明!", u"1: nope 不可位寻址!"}},
        {{u"$40H:buf*3,", u"$:next,"},
         {{Table::Byte, u"buf", u"40"},
          {Table::Byte, u"buf0", u"40"},
          {Table::Byte, u"buf1", u"41"},
          {Table::Byte, u"buf3", u"43"},
          {Table::Byte, u"buf4", u""},
          {Table::Byte, u"next", u"44"}},
         {}},
        {{u"$40H:~,x,"}, {{Table::Byte, u"x", u"41"}}, {}},
        {{u"$40H:~*2,x,"}, {{Table::Byte, u"x", u"43"}}, {}},
        {{u"$:a,"}, {{Table::Byte, u"a", u"E0"}}, {u"1: a 重复定义!"}},
        {{u"$:my_var,"}, {{Table::Byte, u"my_var", u""}}, {u"1: my_var 标识符错误!"}},
        {{u"$:9x,y,"}, {{Table::Byte, u"y", u"00"}}, {u"1: 9x 变量命名错误!"}},
        {{u"$0FFH:x,y,"},
         {{Table::Byte, u"x", u"FF"}, {Table::Byte, u"y", u"00"}},
         {u"1: y 变量地址溢出!"}},
        {{u"$abc:x,y,"},
         {{Table::Byte, u"y", u"01"}, {Table::Byte, u"x", u""}},
         {u"1: $abc:x 标识符错误!"}},
        {{u"$ 30H : 计数 , y ; comment"},
         {{Table::Byte, u"计数", u"30"}, {Table::Byte, u"y", u"31"}},
         {}},
        {{u"$300:x,"}, {{Table::Byte, u"x", u"00"}}, {u"1: 300 超出短型范围!"}},
        {{u".:x,", u".:y,z,"},
         {{Table::Bit, u"x", u"00"}, {Table::Bit, u"y", u"01"}, {Table::Bit, u"z", u"02"}},
         {}},
        {{u".:x,", u"$:x,"}, {{Table::Bit, u"x", u"00"}}, {u"2: x 重复定义!"}},
        {{u".0FFH:x,y,"},
         {{Table::Bit, u"x", u"FF"}, {Table::Bit, u"y", u"00"}},
         {u"1: y 变量地址溢出!"}},
        {{u".:a.b,a-b,"}, {{Table::Bit, u"a.b", u"00"}}, {u"1: a-b 标识符错误!"}},
        {{u"$$:ext,", u"$$8000H:port,buf*2,", u"$$:after,"},
         {{Table::Address, u"ext", u"0000"},
          {Table::Address, u"port", u"8000"},
          {Table::Address, u"buf", u"8001"},
          {Table::Address, u"buf2", u"8003"},
          {Table::Address, u"after", u"8004"}},
         {}},
        {{u"$$0FFFFH:top,over,"},
         {{Table::Address, u"top", u"FFFF"}, {Table::Address, u"over", u"0000"}},
         {u"1: over 外部变量超出范围!"}},
        {{u"$$0FFFEH:arr*2,"},
         {{Table::Address, u"arr1", u"FFFF"}, {Table::Address, u"arr2", u"0000"}},
         {u"1: arr 外部变量超出范围!"}},
        {{u"$$:a.b,"}, {}, {u"1: a.b 标识符错误!"}},
        {{u"$$:x,", u"$$:X,"}, {}, {u"2: X 重复定义!"}},
        // A byte variable and an external variable may share a name.
        {{u"$:x,", u"$$:x,"}, {{Table::Byte, u"x", u"00"}, {Table::Address, u"x", u"0000"}}, {}},
    };
    // Each case gets a fresh Pass1, so no names or allocation counters carry over from the
    // previous case.
    for (const DeclarationCase& k : cases) {
        Pass1 p(k.lines);
        // The case's first source line labels any failure.
        std::string where = ToUtf8(k.lines[0]);
        for (const Lookup& l : k.lookups) {
            EXPECT_EQ(Find(p.c, l), l.value) << where << " / " << ToUtf8(l.name);
        }
        // The whole message list is compared, so an extra, missing or reordered message fails even
        // when every lookup matches.
        EXPECT_EQ(MessageLines(p.c.Messages), k.messages) << where;
    }
}

TEST(Declarations, LabelsAndOrigins) {
    // Thirty empty lines are filled out of order below; an empty line normalises to nothing and
    // declares nothing.
    std::vector<std::u16string> lines(30, u"");
    lines[25] = u"loop: A = 1";
    lines[3] = u"@0100H:";
    lines[4] = u"@0:";
    lines[5] = u"9x:";
    lines[6] = u"my_label:";
    lines[7] = u":";
    lines[27] = u"LOOP:";
    lines[9] = u"next: {";
    // Pass 1 still visits the lines in index order, so "loop" on index 25 is declared before
    // "LOOP" on index 27 is reported as its duplicate.
    Pass1 p(lines);
    // Labels record the zero-based line index: 25 is 0x19 and 9 is 0x0009.
    EXPECT_EQ(Find(p.c, {Table::Address, u"loop", u""}), u":0019");
    EXPECT_EQ(Find(p.c, {Table::Address, u"next", u""}), u":0009");
    EXPECT_EQ(p.c.LineStatements[25], u"A=1,");
    // A brace is wrapped in commas by normalisation, so "next: {" leaves ",{," once the label is
    // removed.
    EXPECT_EQ(p.c.LineStatements[9], u",{,");
    // An origin line leaves only the separator behind, and its address goes into LineAddresses
    // instead.
    EXPECT_EQ(p.c.LineStatements[3], u",");
    EXPECT_EQ(p.c.LineAddresses[3], 0x100);
    EXPECT_EQ(p.c.LineAddresses[4], 0);
    EXPECT_EQ(MessageLines(p.c.Messages),
              (std::vector<std::u16string>{u"6: 9x 标号错误!", u"7: my_label 标号错误!",
                                           u"8:  标号错误!", u"28: LOOP 重复定义!"}));
}

// A single empty line, so only the built-in declarations fill the tables.
TEST(Declarations, BuiltInNames) {
    Pass1 p({u""});
    const Lookup lookups[] = {
        {Table::Byte, u"P0", u"80"},   {Table::Byte, u"SP", u"81"},
        {Table::Byte, u"DPL", u"82"},  {Table::Byte, u"DPH", u"83"},
        {Table::Byte, u"PCON", u"87"}, {Table::Byte, u"TCON", u"88"},
        {Table::Byte, u"TMOD", u"89"}, {Table::Byte, u"TL0", u"8A"},
        {Table::Byte, u"TL1", u"8B"},  {Table::Byte, u"TH0", u"8C"},
        {Table::Byte, u"TH1", u"8D"},  {Table::Byte, u"P1", u"90"},
        {Table::Byte, u"SCON", u"98"}, {Table::Byte, u"SBUF", u"99"},
        {Table::Byte, u"P2", u"A0"},   {Table::Byte, u"IE", u"A8"},
        {Table::Byte, u"P3", u"B0"},   {Table::Byte, u"IP", u"B8"},
        {Table::Byte, u"PSW", u"D0"},  {Table::Byte, u"ACC", u"E0"},
        {Table::Byte, u"B", u"F0"},    {Table::Byte, u"A", u"E0"},
        {Table::Bit, u"P0.0", u"80"},  {Table::Bit, u"TCON.7", u"8F"},
        {Table::Bit, u"P1.3", u"93"},  {Table::Bit, u"SCON.1", u"99"},
        {Table::Bit, u"IE.7", u"AF"},  {Table::Bit, u"PSW.7", u"D7"},
        {Table::Bit, u"B.0", u"F0"},   {Table::Bit, u"A.7", u"E7"},
        {Table::Bit, u"IT0", u"88"},   {Table::Bit, u"TF1", u"8F"},
        {Table::Bit, u"RI", u"98"},    {Table::Bit, u"SM0", u"9F"},
        {Table::Bit, u"EX0", u"A8"},   {Table::Bit, u"ET2", u"AD"},
        {Table::Bit, u"EA", u"AF"},    {Table::Bit, u"PX0", u"B8"},
        {Table::Bit, u"PS", u"BC"},    {Table::Bit, u"P", u"D0"},
        {Table::Bit, u"OV", u"D2"},    {Table::Bit, u"RS0", u"D3"},
        {Table::Bit, u"RS1", u"D4"},   {Table::Bit, u"F0", u"D5"},
        {Table::Bit, u"AC", u"D6"},    {Table::Bit, u"CY", u"D7"},
        {Table::Bit, u"C", u"DF"},     {Table::Byte, u"SP.0", u""},
        {Table::Bit, u"TMOD.0", u""},  {Table::Bit, u"P0", u""},
    };
    // "A" and "ACC" share E0. "SP.0" is not a byte name, "TMOD.0" is no bit, and "P0" is not a bit
    // name, so those three return empty strings.
    for (const Lookup& l : lookups) EXPECT_EQ(Find(p.c, l), l.value) << ToUtf8(l.name);
    EXPECT_TRUE(p.c.Messages.empty());
    // Declaring the built-ins leaves all three allocation counters at 0, which is why ".:x," in a
    // user program gets bit 00.
    EXPECT_EQ(p.c.NextBit, 0);
    EXPECT_EQ(p.c.NextByte, 0);
    EXPECT_EQ(p.c.NextExternal, 0);
}

// Statements passed to DefineConstant one after another, then the lookups and message lines
// expected.
struct ConstantCase {
    std::vector<std::u16string> statements;
    std::vector<Lookup> lookups;
    std::vector<std::u16string> messages;
};

// As these cases expect, a right side naming a byte, bit, label or external makes an alias in that
// table, and a number makes a constant. Constants are not aliased: "M==N" is reported against N.
TEST(DefineConstant, ConstantsAndAliases) {
    const ConstantCase cases[] = {
        {{u"N==10"}, {{Table::Constant, u"N", u"10"}}, {}},
        {{u"N==0FFFFH"}, {{Table::Constant, u"n", u"65535"}}, {}},
        {{u"N==10", u"M==N"}, {{Table::Constant, u"M", u""}}, {u"5: N 未定义或错误!"}},
        {{u"X==P1"}, {{Table::Byte, u"X", u"90"}}, {}},
        {{u"LED==P1.0"}, {{Table::Bit, u"LED", u"90"}}, {}},
        {{u"go==start"}, {{Table::Address, u"go", u":0000"}}, {}},
        {{u"E2==ext"}, {{Table::Address, u"E2", u"8000"}}, {}},
        {{u"v==5"}, {{Table::Constant, u"v", u""}}, {u"5: v 重复定义!"}},
        {{u"start==5"}, {}, {u"5: start 重复定义!"}},
        {{u"N==1", u"n==2"}, {{Table::Constant, u"N", u"1"}}, {u"5: n 重复定义!"}},
        {{u"P2==P1"}, {{Table::Byte, u"P2", u"A0"}}, {u"5: P2 重复定义!"}},
        {{u"C==P1.0"}, {{Table::Bit, u"C", u"DF"}}, {u"5: C 重复定义!"}},
        {{u"start==ext"}, {}, {u"5: start 重复定义!"}},
        {{u"9N==5"}, {{Table::Constant, u"9N", u"5"}}, {u"5: 9N==5 语句错误!"}},
        {{u"==5"}, {}, {u"5: ==5 语句错误!"}},
        {{u"K==70000"}, {{Table::Constant, u"K", u"0"}}, {u"5: 70000 超出长型范围!"}},
        {{u"K==nothing"}, {}, {u"5: nothing 未定义或错误!"}},
        {{u"K=="}, {}, {u"5:  未定义或错误!"}},
    };
    for (const ConstantCase& k : cases) {
        // The prelude declares label "start" on index 0, byte v at 30H and external ext at 8000H.
        // The last line is blank.
        Pass1 p({u"start:", u"$30H:v,", u"$$8000H:ext,", u""});
        // Index 4 lies past the prelude, so every message from these statements starts with "5:".
        p.c.LineIndex = 4;
        for (const std::u16string& s : k.statements) DefineConstant(p.c, s);
        // The last statement of the case labels any failure.
        std::string where = ToUtf8(k.statements.back());
        for (const Lookup& l : k.lookups) {
            EXPECT_EQ(Find(p.c, l), l.value) << where << " / " << ToUtf8(l.name);
        }
        EXPECT_EQ(MessageLines(p.c.Messages), k.messages) << where;
    }
}

}  // namespace
}  // namespace qel
