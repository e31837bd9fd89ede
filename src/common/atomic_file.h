// Writing a file so that a reader never sees half of it: the bytes go to a temporary file
// beside the target, which is then renamed over it. Until the rename the old file stays
// whole; on any failure it stays as it was and the temporary file is removed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qel {

// Writes bytes to path atomically. Saving through a symbolic link replaces the file it
// points to; the old file's owner and permissions are kept where the process may set
// them; a file without write permission is not replaced. With flush_to_disk the data and
// the rename are synced to the disk (a save of the user's text); files that can be made
// again at any time (a compiler's outputs) skip that, as it costs more than the compile.
// On failure returns false and error says why in a sentence.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string& error, bool flush_to_disk = true);

// A path as messages show it: in double quotes.
std::string QuotedPath(const std::filesystem::path& path);

}  // namespace qel
