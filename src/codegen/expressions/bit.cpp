#include "codegen/expressions/bit.h"

namespace qel {

// Not translated yet: say so rather than emit nothing.
void CompileBitAssignment(Compilation& c, std::u16string_view, std::u16string_view) {
    c.ReportStatement(u" 语句错误!");
}
void LoadCarry(Compilation& c, std::u16string_view) { c.ReportStatement(u" 语句错误!"); }
void StoreCarry(Compilation& c, std::u16string_view) { c.ReportStatement(u" 语句错误!"); }
void ApplyBitOperator(Compilation& c, std::u16string_view) { c.ReportStatement(u" 语句错误!"); }

}  // namespace qel
