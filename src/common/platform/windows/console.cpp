/*
 * Gives the Windows build its console handling. Arguments are rebuilt from the wide command line
 * as UTF-8, and stdio is switched to binary. Text bound for a console is converted to UTF-16 and
 * written with WriteConsoleW; text bound for a file or pipe goes out as the UTF-8 bytes given.
 */
#include "common/platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "common/text.h"

namespace qel::platform {
namespace {

std::string Utf8(const wchar_t* text) {
    // wchar_t is 16 bits on Windows, so the wide text can be read as UTF-16 units.
    const std::u16string units(reinterpret_cast<const char16_t*>(text), std::wcslen(text));
    return ToUtf8(units);
}

// The console stream is attached to, or null when it goes to a file or a pipe.
HANDLE ConsoleOf(std::FILE* stream) {
    const intptr_t os_handle = _get_osfhandle(_fileno(stream));
    if (os_handle == -1) return nullptr;
    HANDLE handle = reinterpret_cast<HANDLE>(os_handle);
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console handle, which tells a console apart from a
    // redirected stream.
    return GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
    int count = 0;
    // The wide command line keeps names the ANSI argv cannot hold; element 0 is the program itself
    // and is skipped, as argv + 1 is.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> args;
    for (int k = 1; k < count; ++k) args.push_back(Utf8(wide[k]));
    LocalFree(wide);
    return args;
}

void UseBinaryStdio() {
    // Binary mode stops the runtime from turning LF into CRLF and from treating Ctrl-Z as end of
    // input.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool WriteText(std::FILE* stream, std::string_view text) {
    HANDLE console = ConsoleOf(stream);
    if (console == nullptr) {
        const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
        return std::fflush(stream) == 0 && written;
    }
    // Flushing first puts any bytes already buffered on the stream before the text written
    // directly to the console.
    std::fflush(stream);
    const std::u16string units = FromUtf8(text);
    std::size_t done = 0;
    while (done < units.size()) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(units.size() - done, 8192));
        // A write that reports zero units counts as failure, so the loop cannot spin without
        // progress.
        if (!WriteConsoleW(console, units.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
            return false;
        }
        done += wrote;
    }
    return true;
}

}  // namespace qel::platform
