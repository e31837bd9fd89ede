/*
 * Persists the recent-file list and the main window's placement in two sections of the settings
 * store, writing every value as text and syncing after each save. Cleaned is the one rule for the
 * list: it drops empty names and repeats, keeping the first copy, and cuts the list at
 * kMaxRecentFiles. ReadRecentFiles, SaveRecentFiles and WithRecentFile all pass through it.
 */
#include "settings/session_store.h"

#include <QSettings>

#include <algorithm>

#include "settings/settings_store.h"

namespace qel {

namespace {

QString RecentKey(int index) {
    // Keys count from 1: index 0 is 文件1.
    return QStringLiteral("文件%1").arg(index + 1);
}

const QString kKeyLeft = QStringLiteral("左");
const QString kKeyTop = QStringLiteral("上");
const QString kKeyWidth = QStringLiteral("宽");
const QString kKeyHeight = QStringLiteral("高");
const QString kKeyMaximised = QStringLiteral("最大化");
const QString kKeySplitter = QStringLiteral("分割条");

QStringList Cleaned(const QStringList& files) {
    QStringList out;
    for (const QString& file : files) {
        if (file.isEmpty() || out.contains(file)) continue;
        out << file;
        if (out.size() == kMaxRecentFiles) break;
    }
    return out;
}

}  // namespace

QStringList ReadRecentFiles() {
    const auto store = OpenSettingsStore(kRecentFilesSection);
    QStringList files;
    // All eight keys are read; an absent key gives an empty string, which Cleaned drops.
    for (int i = 0; i < kMaxRecentFiles; ++i) files << store->value(RecentKey(i)).toString();
    return Cleaned(files);
}

void SaveRecentFiles(const QStringList& files) {
    const auto store = OpenSettingsStore(kRecentFilesSection);
    store->remove(QString());  // the whole section: a shorter list leaves no old names
    const QStringList cleaned = Cleaned(files);
    for (int i = 0; i < cleaned.size(); ++i) store->setValue(RecentKey(i), cleaned[i]);
    store->sync();
}

QStringList WithRecentFile(QStringList files, const QString& path) {
    files.removeAll(path);
    files.prepend(path);
    // Prepending before cleaning keeps the path first; with nine names the last one falls off.
    return Cleaned(files);
}

QStringList WithoutRecentFile(QStringList files, const QString& path) {
    files.removeAll(path);
    // No cleaning here: the list keeps its order, minus every copy of path.
    return files;
}

std::optional<WindowPlacement> ReadWindowPlacement() {
    const auto store = OpenSettingsStore(kWindowSection);
    auto number = [&store](const QString& key) -> std::optional<int> {
        const QVariant value = store->value(key);
        if (!value.isValid()) return std::nullopt;
        // IntegerValue accepts forms such as "&H10" and rounds "12.5" to 12; any other text gives
        // nothing.
        return IntegerValue(value.toString());
    };
    const auto left = number(kKeyLeft);
    const auto top = number(kKeyTop);
    const auto width = number(kKeyWidth);
    const auto height = number(kKeyHeight);
    const auto maximised = number(kKeyMaximised);
    const auto splitter = number(kKeySplitter);
    // One missing or non-numeric key discards the whole placement; left and top may be negative.
    if (!left || !top || !width || !height || !maximised || !splitter) return std::nullopt;
    if (*width < 1 || *height < 1) return std::nullopt;
    // A negative splitter position becomes 0.
    return WindowPlacement{QRect(*left, *top, *width, *height), *maximised != 0,
                           std::max(0, *splitter)};
}

void SaveWindowPlacement(const WindowPlacement& placement) {
    const auto store = OpenSettingsStore(kWindowSection);
    store->setValue(kKeyLeft, QString::number(placement.Normal.x()));
    store->setValue(kKeyTop, QString::number(placement.Normal.y()));
    store->setValue(kKeyWidth, QString::number(placement.Normal.width()));
    store->setValue(kKeyHeight, QString::number(placement.Normal.height()));
    store->setValue(kKeyMaximised, QString::number(placement.Maximised ? 1 : 0));
    store->setValue(kKeySplitter, QString::number(placement.SplitterLeft));
    store->sync();
}

}  // namespace qel
