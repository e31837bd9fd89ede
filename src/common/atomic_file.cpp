/*
 * Saves a file by handing its bytes to the platform's atomic replacement, after following a
 * symbolic link to the file it names and working out the folder that holds it. Failures come back
 * as readable text. WriteErrorText turns an errno value into a message naming the file and folder,
 * and QuotedPath quotes paths as UTF-8 for such messages.
 */
#include "common/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/platform/atomic_replace.h"
#include "common/platform/path_text.h"

namespace qel {
namespace {

// Saving through a symbolic link replaces the file it points to, not the link.
std::filesystem::path ResolvedTarget(const std::filesystem::path& path) {
    // The error_code overloads keep a failed check or resolution from throwing; on any failure the
    // path is used as given.
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec) return resolved;
    }
    return path;
}

}  // namespace

std::string platform::WriteErrorText(const std::filesystem::path& path,
                                     const std::filesystem::path& folder, int error_number) {
    std::string head = "无法保存文件 " + QuotedPath(path) + ": ";
    switch (error_number) {
        case ENOENT:
            return head + "文件夹 " + QuotedPath(folder) + " 不存在";
        case ENOTDIR:
            return head + "路径 " + QuotedPath(folder) + " 不是文件夹";
        case EISDIR:
            return head + "这是一个文件夹";
        case EACCES:
        case EPERM:
            return head + "没有在文件夹 " + QuotedPath(folder) + " 中写入的权限";
        case EROFS:
            return head + "文件系统是只读的";
        case ENOSPC:
#ifdef EDQUOT
        // EDQUOT is not defined on every platform, so an exceeded quota shares the disk-full
        // message only where the code exists.
        case EDQUOT:
#endif
            return head + "磁盘空间不足";
        case EFBIG:
            return head + "文件太大";
        case ENAMETOOLONG:
            return head + "文件名太长";
        default:
            // Any other code falls back to the C library's own text for it.
            return head + std::strerror(error_number);
    }
}

std::string QuotedPath(const std::filesystem::path& path) {
    std::string quoted = "\"";
    quoted += Utf8OfPath(path);
    quoted += '"';
    return quoted;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string& error, bool flush_to_disk) {
    if (path.empty()) {
        error = "无法保存文件: 没有文件名";
        return false;
    }
    const std::filesystem::path target = ResolvedTarget(path);
    std::filesystem::path folder = target.parent_path();
    // A bare name such as "out.hex" has an empty parent path, so the current folder is used.
    if (folder.empty()) folder = ".";
    // Both the given path and the resolved target are passed on. An empty returned string means
    // the write succeeded.
    error = platform::ReplaceFileContents(path, target, folder, bytes, flush_to_disk);
    return error.empty();
}

}  // namespace qel
