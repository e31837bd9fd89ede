// Table-driven tests of single translators (LoadAccumulator, ApplyOperator, prefix
// statements...): each row is an input, the code it must produce (written as in
// code_text.h) and the messages it must raise, plus the same code as 8051 mnemonics for
// the independent assembler check.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/document.h"
#include "compiler/compilation.h"

namespace qeltest {

struct CodeRow {
    std::u16string input;                  // what the translator is given
    std::u16string code;                   // the code text it must append
    std::vector<std::u16string> messages;  // the messages it must add, "12: ..."
    std::string mnemonics;  // the same bytes in as31 syntax ("mov a,r0; inc a"); "" = none
};

struct UnitResult {
    std::u16string code;
    std::vector<std::u16string> messages;
    std::int32_t bytes = 0;
};

// A compilation as pass 2 sees it on line index 11 (messages say 12), with the built-in names and:
//   X  byte 30H     R3  byte 31H (named like a register)    $temp  byte 3FH
//   FLAG  bit 10H   XR  external variable 1000H             L  label on line index 10 (0AH)
//   N  constant 10  Z  constant 0                           BIG  constant 300
class CodegenUnit {
  public:
    static constexpr std::int32_t kLineIndex = 11;

    CodegenUnit();
    qel::Compilation& Compilation() { return c_; }

    // Sets CurrentStatement, clears the line's code, runs translate and reports what it did.
    UnitResult Run(std::u16string_view statement,
                   const std::function<void(qel::Compilation&)>& translate);

  private:
    qel::Document document_;
    qel::Compilation c_;
};

using Translator = std::function<void(qel::Compilation&, std::u16string_view input)>;
using StatementOf = std::function<std::u16string(std::u16string_view input)>;

// Runs every row in a fresh CodegenUnit (CurrentStatement = statement_of(row.input)) and
// expects its code, its messages and a code address advance that matches the code.
void ExpectRows(std::span<const CodeRow> rows, const StatementOf& statement_of,
                const Translator& translate);

// Assembles the mnemonics of all rows that have them (one as31 run) and expects the
// row's code text: the tables agree with an assembler that knows nothing of this compiler.
void ExpectRowsAssemble(std::span<const CodeRow> rows);

// The number of bytes a code text stands for: two hex digits a byte, a label marker
// (":" + 4 digits) or structure address marker (";{" + 4 digits) two, an offset marker one.
std::int32_t ExpectedBytes(std::u16string_view code);

}  // namespace qeltest
