// `qelsim --dap`: the debug adapter on standard input and output, in binary (no newline
// translation), until the client disconnects or closes the input.
#pragma once

namespace qel::dap {

// Returns the process's exit status.
int RunStdio();

}  // namespace qel::dap
