// qelsim: runs 8051 firmware (a HEX file or a QEL source) in the simulator and checks the
// machine state it ends in.
#include <cstdio>

#include "cli/qelsim_command.h"
#include "common/platform/console.h"

int main(int argc, char** argv) {
    qel::platform::UseBinaryStdio();
    return qel::RunQelsim(qel::platform::Arguments(argc, argv), stdout, stderr);
}
