// qelc: the command-line compiler.
#include <cstdio>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "cli/qelc_command.h"
#include "common/source_file.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // qelc lives for one compile. Its big buffers (the line index of the source, the code
    // text of its lines) are taken from the heap instead of being mapped afresh each, so
    // that the pages a freed buffer used serve the next ones rather than going back to the
    // system and being faulted in again: about a tenth fewer page faults on a large source.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    qel::EncodedSource source;
    return qel::RunQelc(args, stdout, stderr, source);
}
