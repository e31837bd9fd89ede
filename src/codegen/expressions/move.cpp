#include "codegen/expressions/move.h"

namespace qel {

// Not translated yet: say so rather than emit nothing.
void CompileSingleAssignment(Compilation& c, std::u16string_view, std::u16string_view) {
    c.ReportStatement(u" 语句错误!");
}
void EmitExchange(Compilation& c, std::u16string_view, std::u16string_view) {
    c.ReportStatement(u" 语句错!");
}

}  // namespace qel
