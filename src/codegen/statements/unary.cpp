#include "codegen/statements/unary.h"

#include "codegen/operand_kinds.h"

namespace qel {

namespace {

using T = OperandTest;

// Each family tests the operand kinds in its own order; the first row that applies decides.
// Where the 8051 has no instruction for an operand, the accumulator form is wrapped in
// exchanges (XCH A,x; op; XCH A,x), which leaves A as it was, or the external operand is
// read, changed in A and written back.

constexpr OperandCase kIncrement[] = {
    {T::UpperA, u"04"},               // INC A (a lower-case a is the byte variable A)
    {T::Register, u"08+n"},           // INC Rn
    {T::Indirect, u"06+i"},           // INC @Ri
    {T::ByteVariable, u"05 dd"},      // INC direct
    {T::DataPointer, u"A3"},          // INC DPTR
    {T::External, u"load 04 store"},  // MOVX A,@..; INC A; MOVX @..,A
    {T::BitOrAddress, {}, u" 类型错!"},
    {T::Constant, {}, u" 常数不能自加!"},
    {T::Anything, {}, u" 语句错!"},
};

constexpr OperandCase kDecrement[] = {
    {T::Accumulator, u"14"},          // DEC A
    {T::Register, u"18+n"},           // DEC Rn
    {T::Indirect, u"16+i"},           // DEC @Ri
    {T::ByteVariable, u"15 dd"},      // DEC direct
    {T::External, u"load 14 store"},  // MOVX A,@..; DEC A; MOVX @..,A
    // MOV A,DPL; JNZ +2; DEC DPH; DEC DPL: borrow into DPH only when DPL was 0.
    {T::DataPointer, u"E5 82 70 02 15 83 15 82"},
    {T::BitVariable, {}, u" 类型错!"},
    {T::AddressSymbol, {}, u" 不支持!"},
    {T::Constant, {}, u" 常数不能自减!"},
    {T::Anything, {}, u" 语句错!"},
};

constexpr OperandCase kComplement[] = {
    {T::Accumulator, u"F4"},         // CPL A
    {T::ByteVariable, u"63 dd FF"},  // XRL direct,#0FFH
    // CPL C, also for /c: the bit name C stands at DFH, so CPL bit would miss the carry.
    {T::CarryFlag, u"B3"},
    {T::BitVariable, u"B2 bb"},              // CPL bit
    {T::Empty, u"22"},                       // /   RET
    {T::Slash, u"32"},                       // //  RETI
    {T::Register, u"C8+n F4 C8+n"},          // XCH A,Rn; CPL A; XCH A,Rn
    {T::Indirect, u"C6+i F4 C6+i"},          // XCH A,@Ri; CPL A; XCH A,@Ri
    {T::External, u"load F4 store"},         // MOVX A,@..; CPL A; MOVX @..,A
    {T::DataPointer, u"63 82 FF 63 83 FF"},  // XRL DPL,#0FFH; XRL DPH,#0FFH
    {T::AddressSymbol, {}, u" 不支持!"},
    {T::Constant, {}, u" 常量不能取反!"},
    {T::Anything, {}, u" 语句错误!"},
};

constexpr OperandCase kRotateLeft[] = {
    {T::Accumulator, u"33"},               // RLC A
    {T::ByteVariable, u"C5 dd 33 C5 dd"},  // XCH A,direct; RLC A; XCH A,direct
    {T::Register, u"C8+n 33 C8+n"},
    {T::Indirect, u"C6+i 33 C6+i"},
    {T::External, u"load 33 store"},
    // DPL first, so the carry runs from DPL into DPH: DP rotates as one 16-bit value.
    {T::DataPointer, u"C5 82 33 C5 82 C5 83 33 C5 83"},
    {T::BitVariable, {}, u" 类型错!"},
    {T::AddressSymbol, {}, u" 不支持!"},
    {T::Constant, {}, u" 常量不能左移!"},
    {T::Anything, {}, u" 语句错!"},
};

constexpr OperandCase kRotateRight[] = {
    {T::Accumulator, u"13"},  // RRC A
    {T::ByteVariable, u"C5 dd 13 C5 dd"},
    {T::Register, u"C8+n 13 C8+n"},
    {T::Indirect, u"C6+i 13 C6+i"},
    {T::External, u"load 13 store"},
    // DPH first: the carry runs from DPH into DPL.
    {T::DataPointer, u"C5 83 13 C5 83 C5 82 13 C5 82"},
    {T::BitVariable, {}, u" 类型错!"},
    {T::AddressSymbol, {}, u" 不支持!"},
    {T::Constant, {}, u" 常量不能右移!"},
    {T::Anything, {}, u" 语句错!"},
};

// No accumulator row: A is found as the byte variable A (E0H), so ++A is PUSH ACC.
constexpr OperandCase kPush[] = {
    {T::ByteVariable, u"C0 dd"},        // PUSH direct
    {T::Register, u"C8+n C0 E0 C8+n"},  // XCH A,Rn; PUSH ACC; XCH A,Rn
    {T::Indirect, u"C6+i C0 E0 C6+i"},
    {T::DataPointer, u"C0 82 C0 83"},  // PUSH DPL; PUSH DPH (--DP pops them back)
    {T::External, u"load C0 E0 store"},
    {T::BitVariable, {}, u" 类型错!"},
    {T::AddressSymbol, {}, u" 不支持!"},
    {T::Constant, {}, u" 出栈不能倒常量!"},
    {T::Anything, {}, u" 语句错!"},
};

constexpr OperandCase kPop[] = {
    {T::ByteVariable, u"D0 dd"},        // POP direct
    {T::Register, u"C8+n D0 E0 C8+n"},  // XCH A,Rn; POP ACC; XCH A,Rn: Rn gets the byte
    {T::Indirect, u"C6+i D0 E0 C6+i"},   {T::DataPointer, u"D0 83 D0 82"},  // POP DPH; POP DPL
    {T::External, u"load D0 E0 store"},  {T::BitVariable, {}, u" 类型错!"},
    {T::AddressSymbol, {}, u" 不支持!"}, {T::Constant, {}, u" 出栈不能倒常量!"},
    {T::Anything, {}, u" 语句错!"},
};

constexpr OperandCase kSwap[] = {
    {T::Accumulator, u"C4"},  // SWAP A
    {T::ByteVariable, u"C5 dd C4 C5 dd"},
    {T::Register, u"C8+n C4 C8+n"},
    {T::Indirect, u"C6+i C4 C6+i"},
    {T::DataPointer, u"C5 82 C5 83 C5 82"},  // exchanges DPL and DPH, A unchanged
    {T::External, u"load C4 store"},
    {T::BitVariable, {}, u" 类型错!"},
    {T::AddressSymbol, {}, u" 不支持!"},
    {T::Constant, {}, u" 常量不能交换!"},
    {T::Anything, {}, u" 语句错!"},
};

std::span<const OperandCase> Cases(UnaryFamily family) {
    switch (family) {
        case UnaryFamily::Increment:
            return kIncrement;
        case UnaryFamily::Decrement:
            return kDecrement;
        case UnaryFamily::Complement:
            return kComplement;
        case UnaryFamily::RotateLeft:
            return kRotateLeft;
        case UnaryFamily::RotateRight:
            return kRotateRight;
        case UnaryFamily::Push:
            return kPush;
        case UnaryFamily::Pop:
            return kPop;
        case UnaryFamily::Swap:
            return kSwap;
    }
    return {};
}

}  // namespace

void CompileUnaryStatement(Compilation& c, UnaryFamily family, std::u16string_view operand) {
    EmitFirstCase(c, Cases(family), operand);
}

}  // namespace qel
