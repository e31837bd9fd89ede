#include "codegen/statements/operand.h"

namespace qel {

// Not translated yet: say so rather than emit nothing.
void LoadAccumulator(Compilation& c, std::u16string_view) { c.ReportStatement(u" 语句错误!"); }

// Not translated yet: say so rather than emit nothing.
void StoreAccumulator(Compilation& c, std::u16string_view) { c.ReportStatement(u" 语句错误!"); }

}  // namespace qel
