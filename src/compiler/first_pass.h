// The compiler's first pass: each line normalised, declarations entered into the symbol
// tables, label and origin lines noted, the rest of each line kept for the second pass.
// The compile and whoever wants a text's declarations without compiling it run this same
// pass.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compilation.h"
#include "compiler/program.h"

namespace qel {

// Normalisation of one source line: comment cut, tabs and blanks removed, braces made
// items of their own, a "," after the last item. "loop: {" -> "loop:,{,".
std::u16string NormaliseLine(std::u16string_view line);
// The same into out (its old text replaced), so that one buffer serves every line.
void NormaliseLine(std::u16string_view line, std::u16string& out);

// Classification of one normalised line: declaration lines go to their handler (which
// consumes them), label and origin lines to DeclareLabel (which leaves the text after the
// last ":"); anything else is left as it is.
void DeclareLine(Compilation& c, std::u16string& text);

// The whole first pass over c.Source: sizes the per-line tables, enters the built-ins,
// every line's declarations and the stack variable $temp. Leaves each line's statements
// in c.LineStatements and returns the length of the source's text.
std::size_t DeclarationPass(Compilation& c);

// The names entered so far with their values (the user's first, in the order declared,
// then the built-ins and $temp); a label's value is its line's code address once the
// second pass has placed it.
std::vector<ProgramSymbol> DeclaredSymbols(const Compilation& c);

}  // namespace qel
