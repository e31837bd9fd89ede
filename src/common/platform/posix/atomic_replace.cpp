// Replacing a file on a POSIX system: a temporary file created exclusively, synced when
// asked, and renamed over the target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "common/atomic_file.h"
#include "common/platform/atomic_replace.h"

namespace qel::platform {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Creates a new, empty file beside target with a name no other file has. The mode 0666
// lets the process's umask decide the permissions of a new file, as for any file the user
// creates. Named after the target where that leaves room for the suffix within the usual
// 255-byte limit of a file name, so that a leftover after a crash can be recognised.
int CreateTemporary(const std::filesystem::path& target, const std::filesystem::path& folder,
                    std::filesystem::path& temporary) {
    std::string name = target.filename().string();
    if (name.size() > 200) name = "qel-save";
    std::random_device random;
    std::uniform_int_distribution<unsigned> digits(0, 0xFFFFFF);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%06X~", digits(random));
        temporary = folder / ("." + name + suffix);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Why the target cannot be replaced, or "" when it can; old gets its state when it exists.
std::string CheckTarget(const std::filesystem::path& path, const std::filesystem::path& target,
                        const std::filesystem::path& folder, struct stat& old, bool& exists) {
    exists = ::stat(target.c_str(), &old) == 0;
    if (!exists) return errno == ENOENT ? "" : WriteErrorText(path, folder, errno);
    if (S_ISDIR(old.st_mode)) return WriteErrorText(path, folder, EISDIR);
    if (!S_ISREG(old.st_mode)) return "无法保存文件 " + QuotedPath(path) + ": 它不是普通文件";
    // A file without any write permission is read-only on purpose; replacing it through
    // the folder would go behind that (even for the administrator).
    if ((old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
        return "无法保存文件 " + QuotedPath(path) + ": 文件是只读的";
    }
    return "";
}

// Makes the rename itself durable; the data is already safe if this fails.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string ReplaceFileContents(const std::filesystem::path& path,
                                const std::filesystem::path& target,
                                const std::filesystem::path& folder, std::string_view bytes,
                                bool flush_to_disk) {
    struct stat old {};
    bool exists = false;
    if (std::string why = CheckTarget(path, target, folder, old, exists); !why.empty()) {
        return why;
    }

    std::filesystem::path temporary;
    const int fd = CreateTemporary(target, folder, temporary);
    if (fd < 0) return WriteErrorText(path, folder, errno);
    if (exists) {
        // Keep the old file's owner and permissions where the process may; a user who is
        // not the owner gets a file of their own.
        [[maybe_unused]] const int owned = ::fchown(fd, old.st_uid, old.st_gid);
        ::fchmod(fd, old.st_mode & 07777);
    }
    // A file system that cannot sync (EINVAL) still has the data; anything else failed.
    bool done = WriteAll(fd, bytes) && (!flush_to_disk || ::fsync(fd) == 0 || errno == EINVAL);
    int error_number = errno;
    if (::close(fd) != 0 && done) {
        done = false;
        error_number = errno;
    }
    if (done && ::rename(temporary.c_str(), target.c_str()) != 0) {
        done = false;
        error_number = errno;
    }
    if (!done) {
        ::unlink(temporary.c_str());
        return WriteErrorText(path, folder, error_number);
    }
    if (flush_to_disk) SyncFolder(folder);
    return "";
}

}  // namespace qel::platform
