// The chip's table of names: the compiler's predeclared names come from it unchanged, the
// simulator answers from it, and where the listing spells a name for another address (C)
// every layer finds the machine's place.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "chip/names.h"
#include "common/document.h"
#include "compiler/declarations.h"
#include "compiler/symbols.h"
#include "driver/driver.h"
#include "sim/names.h"

namespace qel {
namespace {

// (name, kind, address) of every name entered, in the order entered.
using Entered = std::vector<std::tuple<std::u16string, SymbolKind, std::int64_t>>;

Entered EnteredNames(const Compilation& c) {
    Entered out;
    for (const Compilation::Declared& d : c.Declarations) {
        const std::int32_t* bit = c.BitSymbols.Find(d.Name);
        const std::int32_t* byte = c.ByteSymbols.Find(d.Name);
        out.emplace_back(d.Name, d.Kind, d.Kind == SymbolKind::Bit ? *bit : *byte);
    }
    return out;
}

TEST(ChipTable, TheCompilerDeclaresTheNamesItAlwaysHad) {
    // The predeclared names as the declaration grammar wrote them before the table.
    const std::u16string_view grammar[] = {
        u"$080H:P0,SP,DPL,DPH,~,~,~,PCON,",
        u"$088H:TCON,TMOD,TL0,TL1,TH0,TH1,",
        u"$090H:P1,",
        u"$098H:SCON,SBUF,",
        u"$0A0H:P2,",
        u"$0A8H:IE,",
        u"$0B0H:P3,",
        u"$0B8H:IP,",
        u"$0D0H:PSW,",
        u"$0E0H:ACC,",
        u"$0F0H:B,",
        u"$0E0H:A,",
        u".088H:IT0,IE0,IT1,IE1,TR0,TF0,TR1,TF1,",
        u".098H:RI,TI,RB8,TB8,REN,SM2,SM1,SM0,",
        u".0A8H:EX0,ET0,EX1,ET1,ES,ET2,~,EA,",
        u".0B8H:PX0,PT0,PX1,PT1,PS,",
        u".0D0H:P,~,OV,RS0,RS1,F0,AC,CY,",
        u".0DFH:C,",
    };
    Document empty;
    Compilation written(empty);
    for (std::u16string_view line : grammar) {
        std::u16string text(line);
        if (text[0] == u'$') {
            DeclareBytes(written, text);
        } else {
            DeclareBits(written, text);
        }
    }
    Compilation tabled(empty);
    tabled.NextByte = tabled.NextBit = tabled.NextExternal = 7;
    DeclareBuiltIns(tabled);
    EXPECT_EQ(EnteredNames(tabled), EnteredNames(written));
    EXPECT_GT(tabled.Declarations.size(), 150u);  // with P1.0 .. B.7
    EXPECT_TRUE(tabled.Messages.empty());
    EXPECT_EQ(tabled.NextByte, 0);
    EXPECT_EQ(tabled.NextBit, 0);
    EXPECT_EQ(tabled.NextExternal, 0);
}

TEST(ChipTable, NamesOutsideThePredeclaredSetAreTheProgramsToDeclare) {
    Document document;
    document.SetLines({u"$0C8H:T2CON,", u".0CFH:TF2,", u"T2CON=#4"});
    const CompileResult result = CompileDocument(document, u"t.QEL");
    EXPECT_TRUE(result.Succeeded);
    // And the simulator knows them on the 8052 without a declaration.
    std::string error;
    const auto place = sim::ResolvePlace("T2CON", nullptr, sim::Chip::I8052, error);
    ASSERT_TRUE(place.has_value()) << error;
    EXPECT_EQ(place->Address, 0xC8u);
    EXPECT_FALSE(sim::ResolvePlace("T2CON", nullptr, sim::Chip::I8051, error).has_value());
}

TEST(ChipTable, OneRowWhereTheListingSpellsANameForAnotherAddress) {
    std::set<std::string_view> listing_spellings;
    std::set<std::pair<chip::NameKind, std::string_view>> names;
    for (const chip::ChipName& row : chip::Names()) {
        EXPECT_TRUE(names.insert({row.Kind, row.Name}).second) << row.Name << " twice";
        if (row.ListingSpelling()) listing_spellings.insert(row.Name);
        // Every place a second name stands for has a first name of its own.
        if (!row.SecondName) continue;
        bool first = false;
        for (const chip::ChipName& other : chip::Names()) {
            first = first ||
                    (other.Kind == row.Kind && other.Address == row.Address && !other.SecondName);
        }
        EXPECT_TRUE(first) << row.Name;
    }
    EXPECT_EQ(listing_spellings, std::set<std::string_view>{"C"});
    const chip::ChipName* c = chip::Find(u"c", chip::NameKind::Bit);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Address, 0xD7);
    EXPECT_EQ(c->Declared, 0xDF);
}

TEST(ChipTable, TheCarryIsOnePlaceThroughEveryLayer) {
    Document document;
    document.SetLines({u"A=#0FFH, A=+1"});
    const CompileResult result = CompileDocument(document, u"c.QEL");
    ASSERT_TRUE(result.Succeeded);
    const Program& program = result.Code;
    for (const Program* with : {&program, static_cast<const Program*>(nullptr)}) {
        for (const char* name : {"C", "c", "CY", "PSW.7"}) {
            std::string error;
            const auto place = sim::ResolvePlace(name, with, sim::Chip::I8052, error);
            ASSERT_TRUE(place.has_value()) << name << ": " << error;
            EXPECT_EQ(place->Address, 0xD7u) << name;
        }
    }
    // The compiler's own words for it name the machine's place as well.
    const ProgramSymbol* c = program.Find(u"C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(DescribeSymbol(*c, SymbolWords::Machine), u"位 D7H");
}

}  // namespace
}  // namespace qel
