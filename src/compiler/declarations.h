// Declarations and the symbol tables: bit, byte and external variables, labels, origins,
// the built-in 8051 names, and "==" constants and aliases.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/compilation.h"

namespace qel {

// Pass-1 handlers for lines matching ".*:*", "$*:*", "$$*:*" (they consume the text) and
// "*:*" (leaves the text after the last ":").
void DeclareBits(Compilation& c, std::u16string& text);
void DeclareBytes(Compilation& c, std::u16string& text);
void DeclareExternals(Compilation& c, std::u16string& text);
void DeclareLabel(Compilation& c, std::u16string& text);

void DefineBit(Compilation& c, std::u16string_view name, std::int64_t address);
void DefineByte(Compilation& c, std::u16string_view name, std::int64_t address);
void DefineAddress(Compilation& c, std::u16string_view name, const AddressValue& value);

// Pass 2: "name==value" or "name==alias".
void DefineConstant(Compilation& c, std::u16string_view statement);

// Enters the 8051's special function registers and bits and resets the three counters.
void DeclareBuiltIns(Compilation& c);

}  // namespace qel
