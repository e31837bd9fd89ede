// qelc: the command-line compiler.
#include <cstdio>

#include "cli/qelc_command.h"
#include "common/platform/console.h"

int main(int argc, char** argv) {
    qel::platform::UseBinaryStdio();
    // The exit status is RunQelc's code; messages go to stdout, failures to stderr.
    return qel::RunQelc(qel::platform::Arguments(argc, argv), stdout, stderr);
}
