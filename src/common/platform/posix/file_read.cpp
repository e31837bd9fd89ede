/*
 * Thin POSIX wrappers that open, describe, read and close files by descriptor, and open a stdio
 * stream; paths pass to the system as their bytes.
 */
#include "common/platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::platform {

int OpenForReading(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; O_CLOEXEC keeps the
    // descriptor out of child processes.
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

bool DescribeFile(int fd, OpenFileKind& kind) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    kind.folder = S_ISDIR(info.st_mode);
    kind.regular = S_ISREG(info.st_mode);
    kind.size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

std::ptrdiff_t ReadSome(int fd, char* buffer, std::size_t size) {
    return ::read(fd, buffer, size);
}

void CloseFile(int fd) {
    ::close(fd);
}

std::FILE* OpenStream(const std::filesystem::path& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

}  // namespace qel::platform
