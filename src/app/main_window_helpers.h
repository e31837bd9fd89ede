// Small helpers the main window's source files share.
#pragma once

#include <QFile>
#include <QFont>
#include <QString>

#include <filesystem>
#include <string_view>

#include "app/main_window.h"

namespace qel::app {

// Wraps the view's UTF-16 units by size, so the view need not end in a null.
inline QString QStr(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Goes through QFile::encodeName, so the standard path gets the bytes the platform uses for file
// names.
inline std::filesystem::path FsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

inline const QString& Untitled() {
    // Built once, on the first call; every call returns the same string.
    static const QString name = QString::fromUtf16(kUntitledFile);
    return name;
}

inline QFont SongFont(qreal points) {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN")});
    font.setPointSizeF(points);
    return font;
}

}  // namespace qel::app
