// Reading a whole file through the C library's descriptors, with the platform's calls for
// opening (wide names on Windows) and asking what a file is; and a C stream opened by a
// name that may hold any character. Failures set errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace qel::platform {

// Opens path for reading: a descriptor, or -1. It does not block on a FIFO opened by
// mistake, and a child process does not inherit it.
int OpenForReading(const std::filesystem::path& path);

struct OpenFileKind {
    bool folder = false;
    bool regular = false;
    std::uint64_t size = 0;
};
// What the open file is; false on failure.
bool DescribeFile(int fd, OpenFileKind& kind);

// Reads up to size bytes: the count (0 at the end), or -1.
std::ptrdiff_t ReadSome(int fd, char* buffer, std::size_t size);

void CloseFile(int fd);

// std::fopen(path, mode) with the path's own characters (on Windows through _wfopen, since
// fopen reads a name in the ANSI code page); nullptr on failure.
std::FILE* OpenStream(const std::filesystem::path& path, const char* mode);

}  // namespace qel::platform
