// Running qelflash in-process for the tests: its status, both output streams, and what it
// read from standard input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/qelflash_command.h"

namespace qeltest {

struct QelflashRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs with env's ports, clock and sysfs root; input, when given, is standard input (it
// ends after its text), and none means no standard input at all.
QelflashRun Qelflash(const std::vector<std::string>& args, qel::FlashEnvironment env = {},
                     std::optional<std::string> input = std::nullopt);

// The lines of a text.
std::vector<std::string> Lines(const std::string& text);

}  // namespace qeltest
