// What the main window keeps between runs besides the options: the recently used files and
// the window's placement. Both live in the options' settings file, each in its own section,
// so one file holds everything the user set.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace qel {

inline const QString kRecentFilesSection = QStringLiteral("最近文件");
inline const QString kWindowSection = QStringLiteral("窗口");
inline constexpr int kMaxRecentFiles = 8;

// The recent files, the most recent first: at most eight, no empty names, no name twice.
QStringList ReadRecentFiles();
void SaveRecentFiles(const QStringList& files);

// `files` with `path` put first (moved there when already listed), cut to eight.
QStringList WithRecentFile(QStringList files, const QString& path);
// `files` without `path`.
QStringList WithoutRecentFile(QStringList files, const QString& path);

struct WindowPlacement {
    QRect Normal;  // position and size when not maximised (frame-less geometry)
    bool Maximised = false;
    int SplitterLeft = 0;  // pixels from the client area's left edge

    bool operator==(const WindowPlacement&) const = default;
};

// Nothing when no placement was saved yet or a value is no number; a stored size below
// one pixel counts as no placement either.
std::optional<WindowPlacement> ReadWindowPlacement();
void SaveWindowPlacement(const WindowPlacement& placement);

}  // namespace qel
