#include "codegen/statements/prefix.h"

#include <string>

#include "codegen/operand.h"
#include "codegen/statements/unary.h"
#include "common/wildcard.h"
#include "compiler/literals.h"
#include "compiler/structures.h"

namespace qel {

namespace {

bool IsLabel(const AddressValue* value) {
    return value && value->Kind == SymbolKind::Label;
}

// An LJMP (02) or LCALL (12) whose address pass 3 fills in.
void EmitLongJump(Compilation& c, std::uint8_t opcode, FixupTargetKind kind, std::int32_t index) {
    c.Emit(opcode);
    c.EmitFixup(FixupKind::Absolute, FixupTarget{kind, index});
}

// "<": LJMP back to the begin of the innermost structure (a loop).
void CompileLoop(Compilation& c) {
    if (c.CurrentStructure == kNoStructure) return c.ReportAbout(u"<", u" 必须在结构内使用!");
    EmitLongJump(c, 0x02, FixupTargetKind::StructureBegin, c.CurrentStructure);
}

// ">": LJMP past the end of the innermost structure.
void CompileBreak(Compilation& c) {
    if (c.CurrentStructure == kNoStructure) return c.ReportAbout(u">", u" 必须在结构内使用!");
    EmitLongJump(c, 0x02, FixupTargetKind::StructureEnd, c.CurrentStructure);
}

// ">>": LJMP past the end of the structure that encloses the innermost one.
void CompileOuterBreak(Compilation& c) {
    if (c.StructureStack.size() < 2) return c.ReportAbout(u">>", u" 必须在结构内层使用!");
    EmitLongJump(c, 0x02, FixupTargetKind::StructureEnd,
                 c.StructureStack[c.StructureStack.size() - 2]);
}

// "*label": LCALL.
void CompileCall(Compilation& c, std::u16string_view target) {
    const AddressValue* value = c.AddressSymbols.Find(target);
    if (IsLabel(value)) return EmitLongJump(c, 0x12, FixupTargetKind::Line, value->Value);
    if (value) {
        // An external variable: the statement already starts with "*", so "**X" is shown.
        std::u16string text = u"*";
        text += c.CurrentStatement;
        text += u" 调用目标错误!";
        return c.Report(text, c.CurrentStatement);
    }
    c.ReportStatement(u" 调用目标错误!");
}

// "!label": LJMP; "!DP" and "!DP[x]": JMP @A+DPTR with A cleared or loaded with x.
void CompileJump(Compilation& c, std::u16string_view target) {
    const AddressValue* value = c.AddressSymbols.Find(target);
    if (IsLabel(value)) return EmitLongJump(c, 0x02, FixupTargetKind::Line, value->Value);
    if (!value && Matches<u"[Dd][Pp]*">(target)) {
        std::u16string_view index = target.substr(2);
        if (index.empty()) return c.Emit({0xE4, 0x73});  // CLR A; JMP @A+DPTR
        if (Matches<u"[[]*]">(index)) {
            LoadAccumulator(c, index.substr(1, index.size() - 2));
            return c.Emit(0x73);  // JMP @A+DPTR
        }
        // "!DPX" and the like fall through: an unrecognised target like any other.
    }
    c.ReportStatement(u" 跳转目标错误!");
}

// "$A", "##word", "#byte", "~".
void CompileSingleForm(Compilation& c, std::u16string_view s) {
    if (Matches<u"$[Aa]">(s)) return c.Emit(0xD4);  // DA A
    if (Matches<u"[#][#]?*">(s)) return c.EmitAddress(AddressOperand(c, s));
    if (Matches<u"[#]?*">(s)) return c.Emit(ByteOperand(c, s));
    if (s == u"~") return c.Emit(0x00);  // NOP
    c.ReportStatement(u" 语句错误!");
}

}  // namespace

// The tests run in this order and the first that applies decides: "++x" must not be
// taken for an increment, "<>x" not for a rotation, and a lone ">>" is a structure jump.
// Every test needs a particular first character, so the statement's first character
// picks the tests that can apply, in the same order; whatever none of them takes is a
// single form ("$A", "#5", "~") or an error.
//
//     {   }   <   >   >>                 structures and structure jumps
//     [*]?*   [!]?*                      call, jump
//     +[!+]*  -[!-]*  /*  <[!>]*  >?*     increment ... rotate right
//     ++?*    --?*    <>?*               push, pop, swap
void CompilePrefixStatement(Compilation& c, std::u16string_view s) {
    const char16_t first = s.empty() ? u'\0' : s[0];
    switch (first) {
        case u'{':
            if (s == u"{") return OpenStructure(c, c.CodeAddress);
            break;
        case u'}':
            if (s == u"}") return CloseStructure(c, c.CodeAddress);
            break;
        case u'*':
            if (Matches<u"[*]?*">(s)) return CompileCall(c, s.substr(1));
            break;
        case u'!':
            if (Matches<u"[!]?*">(s)) return CompileJump(c, s.substr(1));
            break;
        case u'+':
            if (Matches<u"+[!+]*">(s)) {
                return CompileUnaryStatement(c, UnaryFamily::Increment, s.substr(1));
            }
            if (Matches<u"++?*">(s)) {
                return CompileUnaryStatement(c, UnaryFamily::Push, s.substr(2));
            }
            break;
        case u'-':
            if (Matches<u"-[!-]*">(s)) {
                return CompileUnaryStatement(c, UnaryFamily::Decrement, s.substr(1));
            }
            if (Matches<u"--?*">(s)) {
                return CompileUnaryStatement(c, UnaryFamily::Pop, s.substr(2));
            }
            break;
        case u'/':
            if (Matches<u"/*">(s)) {
                return CompileUnaryStatement(c, UnaryFamily::Complement, s.substr(1));
            }
            break;
        case u'<':
            if (s == u"<") return CompileLoop(c);
            if (Matches<u"<[!>]*">(s)) {
                return CompileUnaryStatement(c, UnaryFamily::RotateLeft, s.substr(1));
            }
            if (Matches<u"<>?*">(s)) {
                return CompileUnaryStatement(c, UnaryFamily::Swap, s.substr(2));
            }
            break;
        case u'>':
            if (s == u">") return CompileBreak(c);
            if (s == u">>") return CompileOuterBreak(c);
            if (Matches<u">?*">(s)) {
                return CompileUnaryStatement(c, UnaryFamily::RotateRight, s.substr(1));
            }
            break;
        default:
            break;
    }
    CompileSingleForm(c, s);
}

}  // namespace qel
