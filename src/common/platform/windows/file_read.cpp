/*
 * Gives the Windows build its file-reading calls through the runtime's wide functions, so UTF-16
 * paths reach the system unchanged.
 */
#include "common/platform/file_read.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <string>
#include <system_error>

namespace qel::platform {

int OpenForReading(const std::filesystem::path& path) {
    // _O_BINARY stops CRLF and Ctrl-Z translation on read; _O_NOINHERIT keeps the descriptor from
    // child processes.
    const int fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0 && errno == EACCES) {
        // Windows refuses to open a folder as a file with "access denied".
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) errno = EISDIR;
    }
    return fd;
}

bool DescribeFile(int fd, OpenFileKind& kind) {
    struct _stat64 info {};
    if (_fstat64(fd, &info) != 0) return false;
    kind.folder = (info.st_mode & _S_IFMT) == _S_IFDIR;
    kind.regular = (info.st_mode & _S_IFMT) == _S_IFREG;
    kind.size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

std::ptrdiff_t ReadSome(int fd, char* buffer, std::size_t size) {
    // _read takes an unsigned count and returns an int, so a request is capped at INT_MAX bytes
    // and a larger one gets a short read.
    return _read(fd, buffer, static_cast<unsigned>(size > INT_MAX ? INT_MAX : size));
}

void CloseFile(int fd) {
    _close(fd);
}

std::FILE* OpenStream(const std::filesystem::path& path, const char* mode) {
    // Each char of mode is widened by value, which suits the ASCII letters of a stdio mode.
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wide_mode.c_str());
}

}  // namespace qel::platform
