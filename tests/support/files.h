// Whole files and folder listings for tests that look at what was written to disk.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qel::testing_files {

// The file's bytes, or "" when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);
// Replaces the file's bytes (creating it).
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
// The names in the folder, sorted: to see which outputs and temporary files are there.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);

}  // namespace qel::testing_files
