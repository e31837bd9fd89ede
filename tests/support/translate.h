// Test harness for the statement translators: compiles one statement after a few
// declaration lines, the way pass 2 of the driver would, and shows what it produced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"

namespace qeltest {

struct Translation {
    std::u16string code;                   // the line's code (code_text.h), fix-ups unresolved
    std::vector<std::u16string> messages;  // every message, e.g. u"3: X 变量未声明!"
    std::int32_t bytes = 0;                // how far the code address advanced
};

// Lines 1..n are the declarations (pass 1 with the built-in names, so labels and origins
// work too); the statement stands on line n + 1 and is handed to the pass-2 dispatch with
// the code address at 0. With inside_structure, structure 0001 is open at address 0 (so
// "<", ">" and conditions have a structure to refer to).
Translation Translate(std::vector<std::u16string> declarations, std::u16string_view statement,
                      bool inside_structure = true);

// A whole compile of these lines, in memory, as if from the file "TEST.QEL".
qel::CompileResult CompileProgram(std::vector<std::u16string> lines);

}  // namespace qeltest
