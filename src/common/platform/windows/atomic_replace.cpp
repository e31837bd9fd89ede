// Replacing a file on Windows: a temporary file created exclusively, flushed when asked, and
// moved over the target by MoveFileExW with write-through. A target another program holds
// open without sharing deletion cannot be replaced; that is reported and the old file
// stays whole.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "common/atomic_file.h"
#include "common/platform/atomic_replace.h"

namespace qel::platform {
namespace {

// The errno value WriteErrorText knows for a Windows error, or 0.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_TOO_LARGE:
            return EFBIG;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return ENAMETOOLONG;
        default:
            return 0;
    }
}

std::string ErrorText(const std::filesystem::path& path, const std::filesystem::path& folder,
                      DWORD error) {
    if (const int number = ErrnoOf(error)) return WriteErrorText(path, folder, number);
    return "无法保存文件 " + QuotedPath(path) + ": Windows 错误 " + std::to_string(error);
}

// Why the target cannot be replaced, or "" when it can.
std::string CheckTarget(const std::filesystem::path& path, const std::filesystem::path& target,
                        const std::filesystem::path& folder) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? "" : ErrorText(path, folder, error);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return WriteErrorText(path, folder, EISDIR);
    if (attributes & FILE_ATTRIBUTE_DEVICE) {
        return "无法保存文件 " + QuotedPath(path) + ": 它不是普通文件";
    }
    // A read-only file is read-only on purpose; replacing it would go behind that.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        return "无法保存文件 " + QuotedPath(path) + ": 文件是只读的";
    }
    return "";
}

// Creates a new, empty file beside target with a name no other file has, named after the
// target where that leaves room for the suffix.
HANDLE CreateTemporary(const std::filesystem::path& target, const std::filesystem::path& folder,
                       std::filesystem::path& temporary) {
    std::wstring name = target.filename().native();
    if (name.size() > 200) name = L"qel-save";
    std::random_device random;
    std::uniform_int_distribution<unsigned> digits(0, 0xFFFFFF);
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t suffix[16];
        std::swprintf(suffix, 16, L".%06X~", digits(random));
        temporary = folder / (L"." + name + suffix);
        HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD wrote = 0;
        if (!WriteFile(file, bytes.data(), chunk, &wrote, nullptr) || wrote == 0) return false;
        bytes.remove_prefix(wrote);
    }
    return true;
}

// Another program has the target open and did not allow it to be replaced.
bool HeldOpen(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED || error == ERROR_USER_MAPPED_FILE;
}

}  // namespace

std::string ReplaceFileContents(const std::filesystem::path& path,
                                const std::filesystem::path& target,
                                const std::filesystem::path& folder, std::string_view bytes,
                                bool flush_to_disk) {
    if (std::string why = CheckTarget(path, target, folder); !why.empty()) return why;
    std::filesystem::path temporary;
    HANDLE file = CreateTemporary(target, folder, temporary);
    if (file == INVALID_HANDLE_VALUE) return ErrorText(path, folder, GetLastError());
    bool done = WriteAll(file, bytes) && (!flush_to_disk || FlushFileBuffers(file));
    DWORD error = done ? ERROR_SUCCESS : GetLastError();
    if (!CloseHandle(file) && done) {
        done = false;
        error = GetLastError();
    }
    if (done && !MoveFileExW(temporary.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
        DeleteFileW(temporary.c_str());
        std::error_code ec;
        if (HeldOpen(error) && std::filesystem::exists(target, ec)) {
            return "无法保存文件 " + QuotedPath(path) +
                   ": 文件正被另一个程序使用, 原来的文件没有改变";
        }
        return ErrorText(path, folder, error);
    }
    if (!done) {
        DeleteFileW(temporary.c_str());
        return ErrorText(path, folder, error);
    }
    return "";
}

}  // namespace qel::platform
