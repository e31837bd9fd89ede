// Every statement that is not a declaration, a definition, a prefix statement or a
// condition is an assignment. It is evaluated strictly from left to right in A (byte
// statements) or in C (bit statements): 'A=R0+5*B' is (R0+5)*B, there is no precedence
// and there are no parentheses.
#include "codegen/expressions/assignment.h"

#include "codegen/expressions/bit.h"
#include "codegen/expressions/move.h"
#include "codegen/expressions/operator.h"
#include "codegen/statements/operand.h"
#include "common/wildcard.h"

namespace qel {

AssignmentParts SplitAssignment(std::u16string_view statement) {
    AssignmentParts parts;
    parts.targets.reserve(2);
    parts.terms.reserve(4);

    // Targets: everything in front of each "=".
    std::u16string_view expression = statement;
    for (std::size_t equals = expression.find(u'='); equals != std::u16string_view::npos;
         equals = expression.find(u'=')) {
        parts.targets.emplace_back(expression.substr(0, equals));
        expression.remove_prefix(equals + 1);
    }

    // Terms: cut in front of an operator character that follows a character that is not
    // one, so two-character operators stay whole ('A++B' -> A, ++B) and a leading sign
    // stays with its operand ('-5+3' -> -5, +3).
    std::size_t start = 0;
    // The pair test "[!*/&|^+-][*/&|^+-]", written out: it runs on every character of
    // every assignment.
    auto is_operator = [](char16_t ch) {
        return ch == u'*' || ch == u'/' || ch == u'&' || ch == u'|' || ch == u'^' || ch == u'+' ||
               ch == u'-';
    };
    for (std::size_t i = 0; i + 1 < expression.size(); ++i) {
        if (!is_operator(expression[i]) && is_operator(expression[i + 1])) {
            parts.terms.emplace_back(expression.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    parts.terms.emplace_back(expression.substr(start));
    return parts;
}

void CompileAssignment(Compilation& c, std::u16string_view statement) {
    const AssignmentParts parts = SplitAssignment(statement);
    const auto& targets = parts.targets;
    const auto& terms = parts.terms;

    if (targets.empty()) {
        c.ReportStatement(u" 缺少对象!");
        return;
    }

    // Only the first target decides; 'c=1' is a bit statement as well (names ignore case).
    if (c.BitSymbols.Contains(targets.front())) {
        if (targets.size() == 1 && terms.size() == 1) {
            CompileBitAssignment(c, targets.front(), terms.front());
            return;
        }
        LoadCarry(c, terms.front());
        for (std::size_t i = 1; i < terms.size(); ++i) ApplyBitOperator(c, terms[i]);
        for (const std::u16string& target : targets) StoreCarry(c, target);
        return;
    }

    if (targets.size() == 1 && terms.size() == 1) {
        CompileSingleAssignment(c, targets.front(), terms.front());
        return;
    }
    // Several terms or several targets always go through A, never through direct moves:
    // 'R1=R2=5' is 74 05 F9 FA.
    LoadAccumulator(c, terms.front());
    for (std::size_t i = 1; i < terms.size(); ++i) ApplyOperator(c, terms[i]);
    for (const std::u16string& target : targets) StoreAccumulator(c, target);
}

}  // namespace qel
