#include "editor/qt/editor_font.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace qel {

QStringList EditorFontFamilies() {
    return {
        QStringLiteral("宋体"),
        QStringLiteral("SimSun"),
        QStringLiteral("NSimSun"),
        QStringLiteral("Noto Sans Mono CJK SC"),
        QStringLiteral("Source Han Mono SC"),
        QStringLiteral("WenQuanYi Micro Hei Mono"),
        QStringLiteral("WenQuanYi Zen Hei Mono"),
        QStringLiteral("Sarasa Mono SC"),
        QStringLiteral("Droid Sans Mono"),
    };
}

QString ChooseEditorFontFamily() {
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : EditorFontFamilies()) {
        if (installed.contains(family, Qt::CaseInsensitive)) return family;
    }
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QFont MakeEditorFont(int height, int width, int bold, int italic) {
    QFont font(ChooseEditorFontFamily());
    font.setStyleHint(QFont::TypeWriter);
    // Characters missing from the chosen face (Chinese in a Latin-only fallback) are taken
    // from faces that have them rather than drawn as boxes.
    QStringList families = EditorFontFamilies();
    families.prepend(font.family());
    font.setFamilies(families);
    font.setPixelSize(std::max(1, height));
    font.setWeight(bold != 0 ? QFont::Bold : QFont::Normal);
    font.setItalic(italic != 0);
    font.setKerning(false);

    // Stretch the face so that its average (digit) width is the requested width.
    const qreal natural = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
    if (natural > 0) {
        const int stretch = static_cast<int>(std::lround(100.0 * width / natural));
        if (stretch != 100) font.setStretch(std::clamp(stretch, 1, 4000));
    }
    return font;
}

}  // namespace qel
