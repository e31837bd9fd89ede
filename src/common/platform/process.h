// What recovery asks of the operating system: whether a process still runs, this one's
// number, and when a file was last written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qel::platform {

std::int64_t CurrentProcessId();

// Whether the process numbered pid runs (one that has ended but was not yet collected by
// its parent counts as ended).
bool ProcessRunning(std::int64_t pid);

// When file was last written, in milliseconds since 1970; nothing when it cannot be asked.
std::optional<std::int64_t> FileTimeMs(const std::filesystem::path& file);

}  // namespace qel::platform
