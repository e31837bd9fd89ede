// qelc: the command-line compiler.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/qelc_command.h"
#include "common/document.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The source's lines stay allocated until the process ends: freeing thousands of lines
    // one by one just before exiting costs about a fifth of reading them, and the system
    // takes the memory back at once. (Reachable to the end, so leak checkers accept it.)
    static qel::Document& document = *new qel::Document;
    return qel::RunQelc(args, stdout, stderr, document);
}
