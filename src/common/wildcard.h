// Whole-text wildcard matching, the predicate in which the compiler's grammar and the
// search's whole-word test are written.
#pragma once

#include <string_view>

namespace qel {

// True when the whole text matches the whole pattern. Case-sensitive.
//   "?"      one character            "*"      any run, also empty
//   "#"      one digit 0-9            "[Aa]"   one character of the list
//   "[!0-9]" one character not in the list
// Inside a list "a-z" is a range, "-" first or last is itself, "!" negates only when it
// comes first ("[!]" is the "!" itself), and "[", "?", "#", "*" are themselves.
// A "[" without a closing "]" is an ordinary character; a reversed range matches nothing.
bool WildcardMatch(std::u16string_view text, std::u16string_view pattern);

}  // namespace qel
