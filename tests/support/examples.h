// The example programs of examples/, compiled as the IDE compiles them.
#pragma once

#include "compiler/program.h"

namespace qel::testing_examples {

// examples/<name> read (GBK) and compiled; a failure to read or compile is reported as a
// test failure and gives the empty program.
Program CompileExample(const char* name);

}  // namespace qel::testing_examples
