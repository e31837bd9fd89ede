#include "codegen/expressions/assignment.h"

namespace qel {

// Not translated yet: say so rather than emit nothing.
void CompileAssignment(Compilation& c, std::u16string_view) { c.ReportStatement(u" 语句错误!"); }

}  // namespace qel
