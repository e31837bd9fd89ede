#include "common/platform/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>

namespace qel::platform {

namespace {

// A killed process stays a zombie until its parent collects it, which a parent that is busy
// (or a test harness, or a launcher) may put off for seconds: it has ended all the same.
bool IsZombie(std::int64_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    // "pid (name) S ...": the name may hold blanks and parentheses, the state follows the last.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

}  // namespace

std::int64_t CurrentProcessId() {
    return ::getpid();
}

bool ProcessRunning(std::int64_t pid) {
    if (pid <= 0 || pid > 0x3FFFFFFF) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    return !IsZombie(pid);
}

std::optional<std::int64_t> FileTimeMs(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return std::int64_t{info.st_mtim.tv_sec} * 1000 + info.st_mtim.tv_nsec / 1000000;
}

}  // namespace qel::platform
