#include "codegen/statements/condition.h"

namespace qel {

// Not translated yet: say so rather than emit nothing.
void CompileCondition(Compilation& c, std::u16string_view) {
    c.ReportStatement(u" 语句错误!");
}

}  // namespace qel
