#include "codegen/operand.h"

#include "codegen/operand_kinds.h"

namespace qel {

namespace {

// The kinds are tested in this order; the register spellings come before any table, so a
// byte variable that happens to be called R3 is still the register here.
constexpr OperandCase kLoadCases[] = {
    {OperandTest::Accumulator, u""},           // A: already there
    {OperandTest::Register, u"E8+n"},          // MOV A,Rn
    {OperandTest::Indirect, u"E6+i"},          // MOV A,@Ri
    {OperandTest::ExternalIndirect, u"E2+i"},  // MOVX A,@Ri
    {OperandTest::ExternalPointer, u"E0"},     // MOVX A,@DPTR
    {OperandTest::CodeTable, u"index 93"},     // (load x) MOVC A,@A+DPTR
    {OperandTest::ByteVariable, u"E5 dd"},     // MOV A,direct
    {OperandTest::ConstantZero, u"E4"},        // CLR A
    {OperandTest::Constant, u"74 kk"},         // MOV A,#data
    {OperandTest::WrongType, {}, u" 类型错!", ReasonForm::Operand},
    {OperandTest::Anything, {}, u" 未定义!", ReasonForm::Operand},
};

constexpr OperandCase kStoreCases[] = {
    {OperandTest::Accumulator, u""},              // A: already there
    {OperandTest::Register, u"F8+n"},             // MOV Rn,A
    {OperandTest::Indirect, u"F6+i"},             // MOV @Ri,A
    {OperandTest::ExternalIndirect, u"F2+i"},     // MOVX @Ri,A
    {OperandTest::ExternalPointer, u"F0"},        // MOVX @DPTR,A
    {OperandTest::ByteVariable, u"F5 dd"},        // MOV direct,A
    {OperandTest::Empty, {}, u" 缺少目的对象!"},  // "=5": no destination written
    {OperandTest::Constant, {}, u" 不能赋值到常量!", ReasonForm::Operand},
    {OperandTest::WrongType, {}, u" 类型错!", ReasonForm::Operand},
    {OperandTest::Anything, {}, u" 未定义!", ReasonForm::Operand},
};

}  // namespace

void LoadAccumulator(Compilation& c, std::u16string_view operand) {
    EmitFirstCase(c, kLoadCases, operand);
}

void StoreAccumulator(Compilation& c, std::u16string_view operand) {
    EmitFirstCase(c, kStoreCases, operand);
}

}  // namespace qel
