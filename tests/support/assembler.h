// An independent check of the code generator's bytes: assembles Intel 8051 mnemonics with
// the as31 assembler (found by CMake, path in QEL_AS31) and returns the bytes it made.
//
//   std::vector<std::string> bytes = qeltest::AssembleRows({"mov a,r0; inc a", "nop", ""});
//   // bytes == {"E804", "00", ""}
//
// Each row is one or more instructions separated by ";" (as31 syntax: "mov a,#12h",
// "jnz *+4" for a jump relative to the instruction's own address, "ljmp 1234h").
// All rows go through ONE as31 run: each row is assembled at its own origin (row k at
// k * 64, so a row may hold up to 64 bytes), which also keeps labels and relative jumps
// of one row away from the others. Many rows take several runs of 1024 rows.
#pragma once

#include <string>
#include <vector>

namespace qeltest {

// True when as31 was found at configure time.
bool AssemblerAvailable();

// The bytes of each row as upper-case hex, two digits a byte, in row order. Throws
// std::runtime_error with the assembler's output when as31 rejects the source.
std::vector<std::string> AssembleRows(const std::vector<std::string>& rows);

// One row.
std::string Assemble(const std::string& row);

}  // namespace qeltest
