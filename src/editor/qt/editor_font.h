// The editor font: a monospaced font that can show Chinese, built from the font settings
// (height and average character width in pixels, bold, italic).
#pragma once

#include <QFont>
#include <QStringList>

namespace qel {

// Families tried in order. The Windows Song face first (under both of its names), then
// monospaced CJK faces common on Linux, so Chinese text renders wherever the program runs.
QStringList EditorFontFamilies();

// The first family of EditorFontFamilies() the system has; the system's fixed-pitch font
// when it has none of them.
QString ChooseEditorFontFamily();

// A font `height` pixels high whose average character is `width` pixels wide (the face is
// stretched to that width, as the Windows font mapper does for a requested width); bold
// for a non-zero bold value, italic for a non-zero italic value.
QFont MakeEditorFont(int height, int width, int bold, int italic);

}  // namespace qel
