// The breakpoints of each file across runs: the settings section 断点 holds one key per
// file, its absolute path, whose value lists the breakpoint lines 1-based and separated by
// commas ("17,30"). A file without breakpoints has no key.
#pragma once

#include <QString>

#include <set>

namespace qel {

inline const QString kBreakpointSection = QStringLiteral("断点");
// Files whose breakpoints are kept at most; beyond that, files that no longer exist lose
// theirs first.
inline constexpr int kMaxBreakpointFiles = 200;

// The 0-based breakpoint lines of the file at path (none when the store holds nothing
// usable for it).
std::set<int> ReadFileBreakpoints(const QString& path);
// Keeps lines (0-based) as the breakpoints of the file at path; none removes its key.
void SaveFileBreakpoints(const QString& path, const std::set<int>& lines);

}  // namespace qel
