// For random well-formed statements (assignments, compound assignments, bit statements
// and conditions), the code address advances by exactly the bytes the code text stands
// for, markers counted by their width. Pass 3 and the HEX writer rely on it.
#include <gtest/gtest.h>

#include <random>

#include "common/text.h"
#include "compiler/structures.h"
#include "driver/driver.h"
#include "support/codegen_unit.h"

namespace qeltest {
namespace {

// Targets and sources span every operand kind, including ones some forms refuse such as DP, FLAG
// and L, so statements that give messages are generated too.
const std::u16string_view kTargets[] = {u"A",    u"a",    u"R0",   u"R5",   u"@R0", u"@R1",
                                        u"@@R0", u"@@R1", u"@@DP", u"X",    u"P1",  u"B",
                                        u"ACC",  u"DP",   u"SP",   u"$temp"};
const std::u16string_view kSources[] = {
    u"A",    u"R1", u"r7", u"@R1", u"@@R0",  u"@@DP", u"@@DP[R2]", u"@@DP[#3]",
    u"X",    u"P2", u"B",  u"ACC", u"#0",    u"0",    u"#12",      u"0FFH",
    u"101B", u"N",  u"Z",  u"#X",  u"1234H", u"XR",   u"L",        u"FLAG"};
const std::u16string_view kOperators[] = {u"|", u"&", u"^", u"++", u"+", u"--", u"-", u"*", u"/"};
const std::u16string_view kBits[] = {u"C", u"c", u"TR0", u"F0", u"P1.3", u"FLAG", u"EA"};
const std::u16string_view kBitSources[] = {u"C", u"TR1", u"P3.2", u"FLAG", u"0",
                                           u"1", u"01",  u"<A",   u">R3",  u">X"};
const std::u16string_view kComparisons[] = {u"<>", u"=", u"<=", u">=", u"<", u">"};
const std::u16string_view kEnds[] = {u">", u"<", u""};

class StatementGenerator {
  public:
    explicit StatementGenerator(unsigned seed) : random_(seed) {}

    // Five kinds with even odds: Pick(5) yields 0 to 4, and the default takes 4.
    std::u16string Next() {
        switch (Pick(5)) {
            case 0:
                return Move();
            case 1:
                return Compound();
            case 2:
                return Expression();
            case 3:
                return BitStatement();
            default:
                return Condition();
        }
    }

  private:
    template <std::size_t N>
    std::u16string Any(const std::u16string_view (&texts)[N]) {
        return std::u16string(texts[Pick(N)]);
    }
    std::size_t Pick(std::size_t n) {
        // Every draw uses the one engine, so the seed fixes the whole sequence of statements; n
        // must be at least 1.
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }

    std::u16string Move() { return Any(kTargets) + u"=" + Any(kSources); }
    std::u16string Compound() { return Any(kTargets) + u"=" + Any(kOperators) + Any(kSources); }
    std::u16string Expression() {
        std::u16string s = Any(kTargets);
        // Zero or one extra target makes chains such as 'A=X=R0', and one to three operator terms
        // then follow the source.
        for (std::size_t more = Pick(2); more > 0; --more) s += u"=" + Any(kTargets);
        s += u"=" + Any(kSources);
        for (std::size_t terms = 1 + Pick(3); terms > 0; --terms)
            s += Any(kOperators) + Any(kSources);
        return s;
    }
    std::u16string BitStatement() {
        std::u16string s = Any(kBits) + u"=" + Any(kBitSources);
        // Zero to two further bits, each joined by OR or AND and negated with '/' one time in
        // three.
        for (std::size_t terms = Pick(3); terms > 0; --terms) {
            s += Pick(2) == 0 ? u"|" : u"&";
            if (Pick(3) == 0) s += u"/";
            s += Any(kBits);
        }
        return s;
    }
    std::u16string Condition() {
        switch (Pick(4)) {
            case 0:
                return u"??" + Any(kTargets) + (Pick(2) == 0 ? u"<" : u">");
            case 1:
                return u"?" + Any(kBits) + (Pick(2) == 0 ? u"=" : u"<>") +
                       (Pick(2) == 0 ? u"0" : u"1") + Any(kEnds);
            default:
                return u"?" + Any(kTargets) + Any(kComparisons) + Any(kSources) + Any(kEnds);
        }
    }

    std::mt19937 random_;
};

TEST(StatementProperty, CodeAddressAdvancesByTheBytesOfTheCodeText) {
    // A fixed seed makes any failure repeatable, and the assertion prints the statement with its
    // code.
    StatementGenerator generator(20240611);
    int with_code = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::u16string statement = generator.Next();
        CodegenUnit unit;
        UnitResult r = unit.Run(statement, [&](qel::Compilation& c) {
            qel::OpenStructure(c, 0);
            qel::CompileStatement(c, statement);
        });
        ASSERT_EQ(r.bytes, ExpectedBytes(r.code))
            << qel::ToUtf8(statement) << " -> " << qel::ToUtf8(r.code);
        // Only hex digit pairs and the offset markers of the current structure appear.
        std::u16string plain = r.code;
        // A '!' marker is six characters standing for one byte, and a ':' marker is five standing
        // for two. Each becomes zero digits of that width, so only hex pairs remain to check. Each
        // replace removes the marker it found, so the loop ends.
        for (std::size_t at = plain.find(u'!'); at != std::u16string::npos; at = plain.find(u'!')) {
            plain.replace(at, 6, u"00");
        }
        for (std::size_t at = plain.find(u':'); at != std::u16string::npos; at = plain.find(u':')) {
            plain.replace(at, 5, u"0000");
        }
        // An odd length would mean a stray half byte or a marker of another width.
        ASSERT_EQ(plain.size() % 2, 0u) << qel::ToUtf8(statement);
        for (char16_t ch : plain) {
            // Digits must be upper case: lower-case a to f are refused even if HexDigitValue reads
            // them.
            ASSERT_TRUE(qel::HexDigitValue(ch) >= 0 && !(ch >= u'a' && ch <= u'f'))
                << qel::ToUtf8(statement);
        }
        // Statements with empty code, whether refused or dropped like 'A=a', are not counted.
        if (!r.code.empty()) ++with_code;
    }
    EXPECT_GT(with_code, 2000);  // the generator mostly makes statements that compile
}

}  // namespace
}  // namespace qeltest
