#include "settings/breakpoint_store.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include "settings/settings_store.h"

namespace qel {

namespace {

// The store reads "/" and "\" in a key as nested sections: the path keeps its other
// characters, those two and "%" are written as %XX.
QString KeyOf(const QString& path) {
    QString key = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    key.replace(u'%', QStringLiteral("%25"));
    key.replace(u'/', QStringLiteral("%2F"));
    key.replace(u'\\', QStringLiteral("%5C"));
    return key;
}

QString PathOf(QString key) {
    key.replace(QStringLiteral("%2F"), QStringLiteral("/"));
    key.replace(QStringLiteral("%5C"), QStringLiteral("\\"));
    key.replace(QStringLiteral("%25"), QStringLiteral("%"));
    return key;
}

// Makes room for one more file: drops the keys of files that are gone.
void DropVanishedFiles(QSettings& store) {
    const QStringList keys = store.childKeys();
    if (keys.size() < kMaxBreakpointFiles) return;
    for (const QString& key : keys) {
        if (!QFileInfo::exists(PathOf(key))) store.remove(key);
    }
}

}  // namespace

std::set<int> ReadFileBreakpoints(const QString& path) {
    std::set<int> lines;
    if (path.isEmpty()) return lines;
    const auto store = OpenSettingsStore(kBreakpointSection);
    const QString text = store->value(KeyOf(path)).toString();
    for (const QString& item : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int line = item.trimmed().toInt(&ok);
        if (ok && line >= 1) lines.insert(line - 1);
    }
    return lines;
}

void SaveFileBreakpoints(const QString& path, const std::set<int>& lines) {
    if (path.isEmpty()) return;
    const auto store = OpenSettingsStore(kBreakpointSection);
    const QString key = KeyOf(path);
    if (lines.empty()) {
        store->remove(key);
        return;
    }
    QStringList numbers;
    for (const int line : lines) {
        if (line >= 0) numbers << QString::number(line + 1);
    }
    if (!store->contains(key)) DropVanishedFiles(*store);
    store->setValue(key, numbers.join(u','));
}

}  // namespace qel
