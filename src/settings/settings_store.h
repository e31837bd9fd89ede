// The per-user settings store: the editor's appearance (tab width, font size and style,
// colours) kept as text values under one application and one section. Absent keys give the
// caller's default; the editor reads the texts with the number rules below, so whatever the
// options dialog wrote is usable.
#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>

#include "common/editor_colours.h"

class QSettings;

namespace qel {

// Application and section under which every editor setting lives.
inline const QString kSettingsOrganisation = QStringLiteral("QEL");
inline const QString kSettingsApplication = QStringLiteral("QEL编译器60");
inline const QString kSettingsSection = QStringLiteral("选项");

// The keys.
inline const QString kKeyTabWidth = QStringLiteral("TABs");
inline const QString kKeyItalic = QStringLiteral("斜体");
inline const QString kKeyBold = QStringLiteral("粗体");
inline const QString kKeyFontHeight = QStringLiteral("字体高");
inline const QString kKeyFontWidth = QStringLiteral("字体宽");
inline const QString kKeyTextColour = QStringLiteral("正文颜色");
inline const QString kKeyCommentColour = QStringLiteral("注释颜色");
inline const QString kKeyBackColour = QStringLiteral("背景颜色");
inline const QString kKeySelectedTextColour = QStringLiteral("选择正文");
inline const QString kKeySelectedBackColour = QStringLiteral("选择背景");
inline const QString kKeyCaretLineColour = QStringLiteral("光标背景");
// The colours of the token classes.
inline const QString kKeyNumberColour = QStringLiteral("数字颜色");
inline const QString kKeyRegisterColour = QStringLiteral("寄存器颜色");
inline const QString kKeyDeclarationColour = QStringLiteral("声明颜色");
inline const QString kKeyLabelColour = QStringLiteral("标号颜色");
inline const QString kKeyStructureColour = QStringLiteral("结构颜色");
inline const QString kKeyNameColour = QStringLiteral("名称颜色");

// Defaults (also what the options dialog's 默认 button shows).
inline constexpr int kDefaultTabWidth = 4;
inline constexpr int kDefaultItalic = 0;
inline constexpr int kDefaultBold = 0;
inline constexpr int kDefaultFontHeight = 12;
inline constexpr int kDefaultFontWidth = 6;
// The colours are the editor model's own defaults.
inline constexpr auto kDefaultTextColour = static_cast<std::int32_t>(qel::DefaultTextColour);
inline constexpr auto kDefaultCommentColour = static_cast<std::int32_t>(qel::DefaultCommentColour);
inline constexpr auto kDefaultBackColour = static_cast<std::int32_t>(qel::DefaultBackColour);
inline constexpr auto kDefaultSelectedTextColour =
    static_cast<std::int32_t>(qel::DefaultSelectedTextColour);
inline constexpr auto kDefaultSelectedBackColour =
    static_cast<std::int32_t>(qel::DefaultSelectedBackColour);
inline constexpr auto kDefaultCaretLineColour =
    static_cast<std::int32_t>(qel::DefaultCaretLineColour);
inline constexpr auto kDefaultNumberColour = static_cast<std::int32_t>(qel::DefaultNumberColour);
inline constexpr auto kDefaultRegisterColour =
    static_cast<std::int32_t>(qel::DefaultRegisterColour);
inline constexpr auto kDefaultDeclarationColour =
    static_cast<std::int32_t>(qel::DefaultDeclarationColour);
inline constexpr auto kDefaultLabelColour = static_cast<std::int32_t>(qel::DefaultLabelColour);
inline constexpr auto kDefaultStructureColour =
    static_cast<std::int32_t>(qel::DefaultStructureColour);
inline constexpr auto kDefaultNameColour = static_cast<std::int32_t>(qel::DefaultNameColour);

// The default text of a key ("4", "0", "12", "15530", ...); empty for an unknown key.
QString DefaultSettingText(const QString& key);

// Reads key from the section; an absent key yields defaultValue.
QString ReadSetting(const QString& key, const QString& defaultValue);
// Writes key = value into the section (the text as given, unchecked).
void WriteSetting(const QString& key, const QString& value);

// Where the store lives. By default the per-user store of the platform (QSettings with the
// organisation and application above). Tests and tools point it at a file of their own so
// that the user's real settings are never touched; an empty path restores the default.
// QStandardPaths test mode is honoured too: with it enabled the default store lives in the
// test configuration directory.
void SetSettingsFile(const QString& path);
QString SettingsFile();
// The store (as SettingsFile names it) opened with `section` as its current group; the
// other stores of the program (recent files, window state) keep their own sections in it.
std::unique_ptr<QSettings> OpenSettingsStore(const QString& section);

// A colour value is red + 256 x green + 65536 x blue.
QColor ColourFromValue(std::int64_t value);
std::int32_t ColourValue(const QColor& colour);

// The leading-number rule: blanks are skipped, then an optional sign, digits, an optional
// decimal part and an optional exponent are read from the start of the text; a text that
// starts with "&H" (or "&O") is read as hexadecimal (octal). No number at all gives 0.
// " 12px" -> 12, "1.5e1" -> 15, "&H1F" -> 31, "abc" -> 0.
double LeadingNumber(QStringView text);

// Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4); nothing
// when the value does not fit 32 bits.
std::optional<std::int32_t> RoundHalfEven(double value);

// An integer reading: the whole text, blanks around it allowed, must be a number in the form
// above; it is rounded with RoundHalfEven. "16777215" -> 16777215, " 7 " -> 7, "2.5" -> 2,
// "12a" -> nothing, "" -> nothing.
std::optional<std::int32_t> IntegerValue(QStringView text);

// The editor's reading of the settings.
struct EditorSettings {
    int TabWidth = kDefaultTabWidth;
    int Italic = kDefaultItalic;
    int Bold = kDefaultBold;
    int FontHeight = kDefaultFontHeight;
    int FontWidth = kDefaultFontWidth;
    std::int32_t TextColour = kDefaultTextColour;
    std::int32_t CommentColour = kDefaultCommentColour;
    std::int32_t BackColour = kDefaultBackColour;
    std::int32_t SelectedTextColour = kDefaultSelectedTextColour;
    std::int32_t SelectedBackColour = kDefaultSelectedBackColour;
    std::int32_t CaretLineColour = kDefaultCaretLineColour;
    std::int32_t NumberColour = kDefaultNumberColour;
    std::int32_t RegisterColour = kDefaultRegisterColour;
    std::int32_t DeclarationColour = kDefaultDeclarationColour;
    std::int32_t LabelColour = kDefaultLabelColour;
    std::int32_t StructureColour = kDefaultStructureColour;
    std::int32_t NameColour = kDefaultNameColour;

    bool operator==(const EditorSettings&) const = default;
};

// Lower limits the editor applies, and upper limits that keep a mistyped value (a font a
// million pixels high) from making the editor unusable or overflowing its arithmetic.
inline constexpr int kMinFontHeight = 10;
inline constexpr int kMinFontWidth = 5;
inline constexpr int kMaxFontHeight = 400;
inline constexpr int kMaxFontWidth = 400;
inline constexpr int kMaxTabWidth = 1000;

// Reads the store over `previous`: a missing key takes its default; tab width and font size
// use the leading-number rule (rounded), the others the integer reading; a text that is not
// a number keeps the value from `previous` (bold and italic become 0 instead). Then clamps:
// height below 10 -> 10, width below 5 -> 5, tab width below 0 -> 0.
EditorSettings ReadEditorSettings(const EditorSettings& previous = EditorSettings{});

}  // namespace qel
