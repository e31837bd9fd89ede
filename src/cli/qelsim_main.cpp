// qelsim: runs 8051 firmware (a HEX file or a QEL source) in the simulator and checks the
// machine state it ends in; `qelsim --dap` is a debug adapter on standard input and output.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/qelsim_command.h"
#include "common/platform/console.h"
#include "dap/stdio.h"

int main(int argc, char** argv) {
    qel::platform::UseBinaryStdio();
    const std::vector<std::string> args = qel::platform::Arguments(argc, argv);
    if (args.size() == 1 && args[0] == "--dap") return qel::dap::RunStdio();
    return qel::RunQelsim(args, stdout, stderr);
}
