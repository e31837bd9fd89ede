/*
 * Keeps per-file debugger values in settings sections, one key per file, named by its escaped
 * absolute path. The generic read and save functions do the keying, the empty-path guard and the
 * removal of empty values. The breakpoint, machine and watch functions convert their values to and
 * from the stored text. Adding a new key first prunes files that no longer exist once the section
 * is at its limit.
 */
#include "settings/breakpoint_store.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "settings/settings_store.h"

namespace qel {

namespace {

// The store reads "/" and "\" in a key as nested sections: the path keeps its other
// characters, those two and "%" are written as %XX.
QString KeyOf(const QString& path) {
    // Cleaning the absolute path lets different spellings of one file share a key.
    QString key = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // '%' is escaped first so that a literal "%2F" in a path becomes "%252F" and is not decoded
    // into a slash.
    key.replace(u'%', QStringLiteral("%25"));
    key.replace(u'/', QStringLiteral("%2F"));
    key.replace(u'\\', QStringLiteral("%5C"));
    return key;
}

QString PathOf(QString key) {
    key.replace(QStringLiteral("%2F"), QStringLiteral("/"));
    key.replace(QStringLiteral("%5C"), QStringLiteral("\\"));
    // "%25" is decoded last, so "%252F" survives the slash step and ends as "%2F".
    key.replace(QStringLiteral("%25"), QStringLiteral("%"));
    return key;
}

// Makes room for one more file: drops the keys of files that are gone.
void DropVanishedFiles(QSettings& store) {
    const QStringList keys = store.childKeys();
    // Pruning starts only when the section has reached the limit, and it removes only the keys of
    // files that no longer exist.
    if (keys.size() < kMaxBreakpointFiles) return;
    for (const QString& key : keys) {
        if (!QFileInfo::exists(PathOf(key))) store.remove(key);
    }
}

}  // namespace

QString ReadFileValue(const QString& section, const QString& path) {
    // A document without a path has nothing stored, and saving for it writes nothing.
    if (path.isEmpty()) return {};
    const auto store = OpenSettingsStore(section);
    return store->value(KeyOf(path)).toString();
}

void SaveFileValue(const QString& section, const QString& path, const QString& text) {
    if (path.isEmpty()) return;
    const auto store = OpenSettingsStore(section);
    const QString key = KeyOf(path);
    if (text.isEmpty()) {
        store->remove(key);
        return;
    }
    // Only a new key can grow the section, so pruning is tried only then.
    if (!store->contains(key)) DropVanishedFiles(*store);
    store->setValue(key, text);
}

std::set<int> ReadFileBreakpoints(const QString& path) {
    std::set<int> lines;
    const QString text = ReadFileValue(kBreakpointSection, path);
    for (const QString& item : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        // Stored lines are 1-based; items that are not numbers or are below 1 are skipped, and the
        // set removes duplicates: "17, 30,x,0" gives {16, 29}.
        const int line = item.trimmed().toInt(&ok);
        if (ok && line >= 1) lines.insert(line - 1);
    }
    return lines;
}

void SaveFileBreakpoints(const QString& path, const std::set<int>& lines) {
    QStringList numbers;
    for (const int line : lines) {
        // Negative lines are left out; the others are written 1-based.
        if (line >= 0) numbers << QString::number(line + 1);
    }
    SaveFileValue(kBreakpointSection, path, numbers.join(u','));
}

FileMachine ReadFileMachine(const QString& path, const FileMachine& fallback) {
    FileMachine machine = fallback;
    bool ok = false;
    const double mhz = ReadFileValue(kFileCrystalSection, path).toDouble(&ok);
    // The same range the options accept.
    if (ok && mhz >= 0.1 && mhz <= 100.0) machine.CrystalMHz = mhz;
    // `ok` is reused: toInt sets it again for the chip.
    const int chip = ReadFileValue(kFileChipSection, path).toInt(&ok);
    if (ok && (chip == 8051 || chip == 8052)) machine.Chip = chip;
    return machine;
}

void SaveFileMachine(const QString& path, const FileMachine& machine) {
    // Ten significant digits let values such as 11.0592 read back unchanged.
    SaveFileValue(kFileCrystalSection, path, QString::number(machine.CrystalMHz, 'g', 10));
    SaveFileValue(kFileChipSection, path, QString::number(machine.Chip));
}

QStringList ReadFileWatches(const QString& path) {
    // Empty lines are dropped, so stray line breaks give no empty names.
    return ReadFileValue(kWatchSection, path).split(u'\n', Qt::SkipEmptyParts);
}

void SaveFileWatches(const QString& path, const QStringList& names) {
    QStringList kept;
    // Names are trimmed and blank ones dropped; an all-blank list removes the key.
    for (const QString& name : names) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty()) kept << trimmed;
    }
    SaveFileValue(kWatchSection, path, kept.join(u'\n'));
}

}  // namespace qel
