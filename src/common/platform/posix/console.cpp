/*
 * Gives the POSIX build its console handling: argv is taken as it is, stdio needs no mode change,
 * and text goes out as plain bytes.
 */
#include "common/platform/console.h"

namespace qel::platform {

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

void UseBinaryStdio() {}

bool WriteText(std::FILE* stream, std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // Flushes even after a short fwrite; success needs both the full write and the flush.
    return std::fflush(stream) == 0 && written;
}

}  // namespace qel::platform
