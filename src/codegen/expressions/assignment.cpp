// Every statement that is not a declaration, a definition, a prefix statement or a
// condition is an assignment. It is evaluated strictly from left to right in A (byte
// statements) or in C (bit statements): 'A=R0+5*B' is (R0+5)*B, there is no precedence
// and there are no parentheses.
#include "codegen/expressions/assignment.h"

#include "codegen/expressions/bit.h"
#include "codegen/expressions/move.h"
#include "codegen/operator.h"
#include "codegen/operand.h"
#include "common/wildcard.h"

namespace qel {

namespace {

bool IsOperatorCharacter(char16_t ch) {
    return ch == u'*' || ch == u'/' || ch == u'&' || ch == u'|' || ch == u'^' || ch == u'+' ||
           ch == u'-';
}

// Calls f with each piece of text between the separators, empty pieces included.
template <typename F>
void ForEachPiece(std::u16string_view text, char16_t separator, F f) {
    for (;;) {
        const std::size_t end = text.find(separator);
        f(text.substr(0, end));
        if (end == std::u16string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

// Calls f with each term of the expression; an empty expression is one empty term.
template <typename F>
void ForEachTerm(std::u16string_view expression, F f) {
    do {
        const std::size_t length = FirstTermLength(expression);
        f(expression.substr(0, length));
        expression.remove_prefix(length);
    } while (!expression.empty());
}

}  // namespace

std::size_t FirstTermLength(std::u16string_view expression) {
    // The cut falls in front of an operator character that follows a character that is
    // not one, so two-character operators stay whole ('A++B' -> A, ++B) and a leading
    // sign stays with its operand ('-5+3' -> -5, +3). The pair test
    // "[!*/&|^+-][*/&|^+-]", written out, each character tested once: it runs on every
    // character of every assignment.
    if (expression.empty()) return 0;
    bool after_operator = IsOperatorCharacter(expression[0]);
    for (std::size_t i = 1; i < expression.size(); ++i) {
        const bool is_operator = IsOperatorCharacter(expression[i]);
        if (is_operator && !after_operator) return i;
        after_operator = is_operator;
    }
    return expression.size();
}

AssignmentParts SplitAssignment(std::u16string_view statement) {
    AssignmentParts parts;
    std::u16string_view expression = statement;
    if (const std::size_t last = statement.rfind(u'='); last != std::u16string_view::npos) {
        ForEachPiece(statement.substr(0, last), u'=',
                     [&](std::u16string_view target) { parts.targets.emplace_back(target); });
        expression = statement.substr(last + 1);
    }
    ForEachTerm(expression, [&](std::u16string_view term) { parts.terms.emplace_back(term); });
    return parts;
}

void CompileAssignment(Compilation& c, std::u16string_view statement) {
    // The pieces are walked in place, as SplitAssignment lists them: every assignment
    // passes here, and copying them cost more than translating most of them.
    const std::size_t last = statement.rfind(u'=');
    if (last == std::u16string_view::npos) {
        c.ReportStatement(u" 缺少对象!");
        return;
    }
    const std::u16string_view targets = statement.substr(0, last);
    const std::u16string_view first_target = targets.substr(0, targets.find(u'='));
    const bool one_target = first_target.size() == targets.size();
    const std::u16string_view expression = statement.substr(last + 1);
    const std::u16string_view first_term = expression.substr(0, FirstTermLength(expression));
    const std::u16string_view more_terms = expression.substr(first_term.size());

    // Only the first target decides; 'c=1' is a bit statement as well (names ignore case).
    if (c.BitSymbols.Contains(first_target)) {
        if (one_target && more_terms.empty()) {
            CompileBitAssignment(c, first_target, first_term);
            return;
        }
        LoadCarry(c, first_term);
        if (!more_terms.empty()) {
            ForEachTerm(more_terms, [&](std::u16string_view term) { ApplyBitOperator(c, term); });
        }
        ForEachPiece(targets, u'=', [&](std::u16string_view target) { StoreCarry(c, target); });
        return;
    }

    if (one_target && more_terms.empty()) {
        CompileSingleAssignment(c, first_target, first_term);
        return;
    }
    // Several terms or several targets always go through A, never through direct moves:
    // 'R1=R2=5' is 74 05 F9 FA.
    LoadAccumulator(c, first_term);
    if (!more_terms.empty()) {
        ForEachTerm(more_terms, [&](std::u16string_view term) { ApplyOperator(c, term); });
    }
    ForEachPiece(targets, u'=', [&](std::u16string_view target) { StoreAccumulator(c, target); });
}

}  // namespace qel
