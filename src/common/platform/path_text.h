// Paths as UTF-8 text and back. On Linux a path is its bytes, kept as they are (a name that
// is not UTF-8 still opens). On Windows a path is UTF-16 and the file APIs used are the
// wide ones; std::filesystem's own conversion from char there goes through the ANSI code
// page, which has no room for most names (a folder named 程序 on an English system).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qel {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8OfPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace qel
