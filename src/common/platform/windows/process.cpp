/*
 * Gives the Windows build its answers for recovery: this process's number, whether another process
 * runs, and a file's last write time in milliseconds since 1970.
 */
#include "common/platform/process.h"

#include <windows.h>

namespace qel::platform {

std::int64_t CurrentProcessId() {
    return static_cast<std::int64_t>(GetCurrentProcessId());
}

bool ProcessRunning(std::int64_t pid) {
    // Bounds the value before it is narrowed to a DWORD.
    if (pid <= 0 || pid > 0x3FFFFFFF) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // A process that exists but refuses the query counts as running; any other failure to open it
    // counts as not running.
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) != 0 && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

std::optional<std::int64_t> FileTimeMs(const std::filesystem::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data) == 0) return std::nullopt;
    ULARGE_INTEGER ticks{};
    ticks.LowPart = data.ftLastWriteTime.dwLowDateTime;
    ticks.HighPart = data.ftLastWriteTime.dwHighDateTime;
    // 100-nanosecond ticks since 1601 to milliseconds since 1970.
    constexpr std::uint64_t kTicksFrom1601To1970 = 116444736000000000ULL;
    // A tick count equal to the offset gives 0; every 10,000 ticks beyond it add one millisecond.
    return static_cast<std::int64_t>((ticks.QuadPart - kTicksFrom1601To1970) / 10000);
}

}  // namespace qel::platform
