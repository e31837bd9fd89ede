// The platform's part of writing a file atomically (common/atomic_file.h): a new file
// beside the target, written, then moved over the target in one step.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qel::platform {

// Writes bytes to a new temporary file in folder and moves it over target (the file path
// names, with any symbolic link resolved). On failure returns the sentence why (path as
// the user named it), with the old file as it was and no temporary file left; "" when done.
std::string ReplaceFileContents(const std::filesystem::path& path,
                                const std::filesystem::path& target,
                                const std::filesystem::path& folder, std::string_view bytes,
                                bool flush_to_disk);

// The sentence for a save of path into folder that failed with the errno value
// error_number.
std::string WriteErrorText(const std::filesystem::path& path, const std::filesystem::path& folder,
                           int error_number);

}  // namespace qel::platform
