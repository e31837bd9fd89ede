// The qelsim command without the process around it, so that tests can run it in-process.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qel {

// Exit statuses of qelsim.
enum QelsimStatus : int {
    kQelsimPassed = 0,        // stopped at --until or a halt, every expectation held
    kQelsimExpectFailed = 1,  // an expectation failed
    kQelsimFailed = 2,        // could not run, or the program stopped on an error
    kQelsimCycleLimit = 3,    // the cycle limit came first
};

// Runs qelsim with its arguments (without the program name): the final state or the JSON
// object goes to out, every other message to err. Returns the status.
int RunQelsim(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace qel
