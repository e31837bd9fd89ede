#include "dap/stdio.h"

#include <cerrno>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#include <csignal>
#endif

#include "dap/adapter.h"
#include "dap/framing.h"

namespace qel::dap {

namespace {

// Bytes from standard input as they come; 0 at the end of input.
long ReadInput(char* buffer, std::size_t size) {
    for (;;) {
#ifdef _WIN32
        const long n = _read(0, buffer, static_cast<unsigned>(size));
#else
        const long n = static_cast<long>(::read(0, buffer, size));
#endif
        if (n >= 0 || errno != EINTR) return n < 0 ? 0 : n;
    }
}

void WriteOutput(std::string_view bytes) {
    // A client that went away is no reason to stop: the input's end says when to.
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int RunStdio() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#else
    std::signal(SIGPIPE, SIG_IGN);
#endif
    Adapter adapter(WriteOutput);
    MessageReader reader;
    std::string buffer(1 << 16, '\0');
    std::string text;
    for (;;) {
        const long n = ReadInput(buffer.data(), buffer.size());
        if (n == 0) return 0;
        reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        for (;;) {
            const ReadStatus status = reader.Next(text);
            if (status == ReadStatus::Incomplete) break;
            if (status == ReadStatus::Broken) {
                adapter.Unreadable(text);
            } else if (!adapter.Receive(text)) {
                return 0;
            }
        }
    }
}

}  // namespace qel::dap
