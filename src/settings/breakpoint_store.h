// What the debugger keeps with each file across runs, as breakpoints are: each kind has a
// settings section with one key per file, its absolute path. 断点 lists the breakpoint lines
// 1-based and separated by commas ("17,30"); 文件晶振 the crystal in MHz and 文件芯片 the chip
// (8051 or 8052) the file was last debugged with; 监视 the watched names, one per line. A
// file with nothing of a kind has no key there.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <set>

namespace qel {

inline const QString kBreakpointSection = QStringLiteral("断点");
inline const QString kFileCrystalSection = QStringLiteral("文件晶振");
inline const QString kFileChipSection = QStringLiteral("文件芯片");
inline const QString kWatchSection = QStringLiteral("监视");
// Files whose values of one kind are kept at most; beyond that, files that no longer exist
// lose theirs first.
inline constexpr int kMaxBreakpointFiles = 200;

// The text kept for the file at path in section (empty when there is none).
QString ReadFileValue(const QString& section, const QString& path);
// Keeps text for the file at path in section; empty text removes its key.
void SaveFileValue(const QString& section, const QString& path, const QString& text);

// The 0-based breakpoint lines of the file at path (none when the store holds nothing
// usable for it).
std::set<int> ReadFileBreakpoints(const QString& path);
// Keeps lines (0-based) as the breakpoints of the file at path; none removes its key.
void SaveFileBreakpoints(const QString& path, const std::set<int>& lines);

// The chip and crystal a file was debugged with.
struct FileMachine {
    int Chip = 8052;  // 8051 or 8052
    double CrystalMHz = 12.0;
};
// What the file at path keeps; each part it lacks (or holds unusable) comes from fallback.
FileMachine ReadFileMachine(const QString& path, const FileMachine& fallback);
void SaveFileMachine(const QString& path, const FileMachine& machine);

// The names watched in the file at path, in their order.
QStringList ReadFileWatches(const QString& path);
void SaveFileWatches(const QString& path, const QStringList& names);

}  // namespace qel
