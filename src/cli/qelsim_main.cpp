// qelsim: runs 8051 firmware (a HEX file or a QEL source) in the simulator and checks the
// machine state it ends in.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/qelsim_command.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return qel::RunQelsim(args, stdout, stderr);
}
