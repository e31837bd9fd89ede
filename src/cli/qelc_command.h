// The qelc command without the process around it, so that tests can run it in-process.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Exit statuses of qelc.
enum QelcStatus : int {
    kQelcCompiled = 0,      // compiled without messages
    kQelcSourceErrors = 1,  // the source has errors; the messages say which
    kQelcFailed = 2,        // the command could not do its job (arguments, files)
};

// Runs qelc with its arguments (without the program name): messages go to out in UTF-8,
// one per line; a failure of the command itself is one line on err. Returns the status.
// C streams rather than C++ ones: setting up the C++ streams and their locales would be a
// tenth of the work of compiling a small program.
int RunQelc(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace qel
