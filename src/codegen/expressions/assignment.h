// Assignment statements: targets and left-to-right terms, byte or bit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compiler/compilation.h"

namespace qel {

void CompileAssignment(Compilation& c, std::u16string_view statement);

// The length of the first term of an expression: terms are cut in front of every
// operator character that follows an operand character. 'P1+5*B' -> 2 (P1, then +5, *B).
std::size_t FirstTermLength(std::u16string_view expression);

// The pieces of an assignment: the texts in front of each "=" (none without "="), and
// the expression after the last "=" cut into terms (FirstTermLength). 'R1=R2=P1+5*B' ->
// targets R1, R2; terms P1, +5, *B. The translator walks the same pieces in place.
struct AssignmentParts {
    std::vector<std::u16string> targets;
    std::vector<std::u16string> terms;  // at least one, possibly ""
};
AssignmentParts SplitAssignment(std::u16string_view statement);

}  // namespace qel
