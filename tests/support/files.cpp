/*
 * Binary whole-file read and truncating write, plus sorted folder listings, for tests that inspect
 * files on disk.
 */
#include "support/files.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace qel::testing_files {

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator yields entries in an unspecified order, so sorting makes listings
    // comparable between runs.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qel::testing_files
