// qelc: the command-line compiler.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/qelc_command.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return qel::RunQelc(args, stdout, stderr);
}
