/*
 * Opens the settings store, reads and writes its text values, and turns those texts into the
 * editor's numbers and colours. OpenSettingsStore picks one of three files (a path set by
 * SetSettingsFile, a fixed file under the test config location, or the platform's per-user store)
 * and hands the caller a fresh QSettings already inside the requested section. ParseNumber reads
 * numbers for both LeadingNumber (lenient: blanks removed, trailing text ignored) and IntegerValue
 * (strict: the whole text must be one number), and RoundHalfEven turns the results into int32.
 * ReadEditorSettings combines these with the per-key defaults from DefaultSettingText.
 */
#include "settings/settings_store.h"

#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace qel {

namespace {

// The file the store was redirected to; empty means the platform's per-user store.
QString& OverridePath() {
    static QString path;
    return path;
}

}  // namespace

std::unique_ptr<QSettings> OpenSettingsStore(const QString& section) {
    std::unique_ptr<QSettings> store;
    if (!OverridePath().isEmpty()) {
        // An override path wins even in test mode; that file is read as INI.
        store = std::make_unique<QSettings>(OverridePath(), QSettings::IniFormat);
    } else if (QStandardPaths::isTestModeEnabled()) {
        // QSettings remembers its user directory from the first use in the process, so the
        // test location is spelled out here rather than left to QSettings.
        QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        store = std::make_unique<QSettings>(dir + u'/' + kSettingsOrganisation + u'/' +
                                                kSettingsApplication + QStringLiteral(".conf"),
                                            QSettings::IniFormat);
    } else {
        store = std::make_unique<QSettings>(kSettingsOrganisation, kSettingsApplication);
    }
    // Every key the caller uses is relative to this section; the caller owns the store.
    store->beginGroup(section);
    return store;
}

namespace {

std::unique_ptr<QSettings> OpenStore() {
    return OpenSettingsStore(kSettingsSection);
}

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Letters count as 10 to 35 in either case and are then checked against the base: '8' gives -1 in
// base 8, and 'f' gives 15 in base 16.
int DigitValue(QChar c, int base) {
    int v = -1;
    char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        v = u - u'0';
    } else if (u >= u'a' && u <= u'z') {
        v = u - u'a' + 10;
    } else if (u >= u'A' && u <= u'Z') {
        v = u - u'A' + 10;
    }
    return v >= 0 && v < base ? v : -1;
}

// Reads a number from the start of `text` (blanks already removed). Returns the value and
// how many characters it used; 0 characters used means there is no number.
struct Parsed {
    double value = 0;
    qsizetype used = 0;
};

Parsed ParseNumber(QStringView text) {
    Parsed out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (n >= 2 && text[0] == u'&' &&
        (text[1] == u'H' || text[1] == u'h' || text[1] == u'O' || text[1] == u'o')) {
        const int base = (text[1] == u'H' || text[1] == u'h') ? 16 : 8;
        i = 2;
        std::uint64_t v = 0;
        qsizetype digits = 0;
        while (i < n && DigitValue(text[i], base) >= 0) {
            // Once v is past this bound, further digits are still consumed but no longer added, so
            // the value stops growing instead of wrapping.
            if (v <= (std::numeric_limits<std::uint64_t>::max() >> 4)) {
                v = v * base + static_cast<std::uint64_t>(DigitValue(text[i], base));
            }
            ++i;
            ++digits;
        }
        // "&H" with no digit after it is no number at all.
        if (digits == 0) return out;
        // Hexadecimal and octal texts are 16- or 32-bit patterns: "&HFFFF" is -1.
        double value = static_cast<double>(v);
        // E.g. "&H8000" gives -32768 and "&HFFFFFFFF" gives -1, while "&H10000" stays 65536.
        if (v >= 0x8000 && v <= 0xFFFF) {
            value = static_cast<double>(static_cast<std::int64_t>(v) - 0x10000);
        } else if (v >= 0x80000000ULL && v <= 0xFFFFFFFFULL) {
            value = static_cast<double>(static_cast<std::int64_t>(v) - 0x100000000LL);
        }
        out.value = value;
        out.used = i;
        return out;
    }
    QString digits;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-') digits += u'-';
        ++i;
    }
    qsizetype mantissa = 0;
    while (i < n && DigitValue(text[i], 10) >= 0) {
        digits += text[i++];
        ++mantissa;
    }
    if (i < n && text[i] == u'.') {
        qsizetype j = i + 1;
        QString fraction;
        while (j < n && DigitValue(text[j], 10) >= 0) fraction += text[j++];
        // The point is taken only with a digit on at least one side: "5." and ".5" are numbers, a
        // lone "." is not.
        if (mantissa > 0 || !fraction.isEmpty()) {
            digits += u'.';
            digits += fraction;
            mantissa += fraction.size();
            i = j;
        }
    }
    if (mantissa == 0) return out;
    // The markers d and D are accepted and rewritten as e; a marker with no digits after it is
    // left unread, so "3e" reads as 3 with one character used.
    if (i < n && (text[i] == u'e' || text[i] == u'E' || text[i] == u'd' || text[i] == u'D')) {
        qsizetype j = i + 1;
        QString exponent = QStringLiteral("e");
        if (j < n && (text[j] == u'+' || text[j] == u'-')) exponent += text[j++];
        qsizetype expDigits = 0;
        while (j < n && DigitValue(text[j], 10) >= 0) {
            exponent += text[j++];
            ++expDigits;
        }
        if (expDigits > 0) {
            digits += exponent;
            i = j;
        }
    }
    bool ok = false;
    double value = digits.toDouble(&ok);
    if (!ok) {
        // Only an out-of-range exponent gets here; keep its direction.
        value = digits.contains(u"e-") ? 0.0 : std::numeric_limits<double>::infinity();
        if (digits.startsWith(u'-')) value = -value;
    }
    out.value = value;
    out.used = i;
    return out;
}

}  // namespace

// Looks the key up by its text; a key not in the table, such as a debugger key, gets an empty
// text, which parses to no number.
QString DefaultSettingText(const QString& key) {
    struct Default {
        const QString* key;
        std::int64_t value;
    };
    const Default defaults[] = {
        {&kKeyTabWidth, kDefaultTabWidth},
        {&kKeyItalic, kDefaultItalic},
        {&kKeyBold, kDefaultBold},
        {&kKeyFontHeight, kDefaultFontHeight},
        {&kKeyFontWidth, kDefaultFontWidth},
        {&kKeyTextColour, kDefaultTextColour},
        {&kKeyCommentColour, kDefaultCommentColour},
        {&kKeyBackColour, kDefaultBackColour},
        {&kKeySelectedTextColour, kDefaultSelectedTextColour},
        {&kKeySelectedBackColour, kDefaultSelectedBackColour},
        {&kKeyCaretLineColour, kDefaultCaretLineColour},
        {&kKeyNumberColour, kDefaultNumberColour},
        {&kKeyRegisterColour, kDefaultRegisterColour},
        {&kKeyDeclarationColour, kDefaultDeclarationColour},
        {&kKeyLabelColour, kDefaultLabelColour},
        {&kKeyStructureColour, kDefaultStructureColour},
        {&kKeyNameColour, kDefaultNameColour},
    };
    for (const Default& d : defaults) {
        if (*d.key == key) return QString::number(d.value);
    }
    return {};
}

QString ReadSetting(const QString& key, const QString& defaultValue) {
    auto store = OpenStore();
    QVariant value = store->value(key);
    // Only an absent key gives the default; a key stored with an empty value returns that empty
    // text.
    if (!value.isValid()) return defaultValue;
    return value.toString();
}

void WriteSetting(const QString& key, const QString& value) {
    auto store = OpenStore();
    store->setValue(key, value);
    // Syncing on every write lets a store opened right afterwards see the new value, and every
    // read here opens its own store.
    store->sync();
}

void SetSettingsFile(const QString& path) {
    // Affects only stores opened after this call; an empty path goes back to the usual location.
    OverridePath() = path;
}

QString SettingsFile() {
    return OpenStore()->fileName();
}

QColor ColourFromValue(std::int64_t value) {
    // Only the low 24 bits matter, with red lowest: 255 gives (255, 0, 0) and -1 gives white.
    const auto v = static_cast<std::uint32_t>(value);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>((v >> 16) & 0xFF));
}

std::int32_t ColourValue(const QColor& colour) {
    // Inverse of ColourFromValue; alpha is dropped, and the result is at most 0xFFFFFF, so it fits
    // in int32.
    return colour.red() + 256 * colour.green() + 65536 * colour.blue();
}

// Removes blanks everywhere, not only at the ends, then reads the number that starts the text: "1
// 2px" gives 12, and text with no leading number gives 0.
double LeadingNumber(QStringView text) {
    QString compact;
    compact.reserve(text.size());
    for (QChar c : text) {
        if (!IsBlank(c)) compact += c;
    }
    Parsed parsed = ParseNumber(compact);
    return parsed.used > 0 ? parsed.value : 0.0;
}

std::optional<std::int32_t> RoundHalfEven(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    double rounded = std::nearbyint(value);  // the default rounding mode: halves to even
    // Values beyond int32, like non-finite ones, give nothing rather than a clamped value.
    if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(rounded);
}

std::optional<std::int32_t> IntegerValue(QStringView text) {
    QStringView trimmed = text;
    while (!trimmed.isEmpty() && IsBlank(trimmed.front())) trimmed = trimmed.mid(1);
    while (!trimmed.isEmpty() && IsBlank(trimmed.back())) trimmed.chop(1);
    Parsed parsed = ParseNumber(trimmed);
    // Blanks are trimmed only at the ends, and the number must use every remaining character: " 12
    // " gives 12, "12px" gives nothing, "2.5" rounds to 2.
    if (parsed.used == 0 || parsed.used != trimmed.size()) return std::nullopt;
    return RoundHalfEven(parsed.value);
}

EditorSettings ReadEditorSettings(const EditorSettings& previous) {
    // Starting from previous means a colour whose text is no number keeps its earlier value.
    EditorSettings s = previous;
    auto text = [](const QString& key) { return ReadSetting(key, DefaultSettingText(key)); };
    auto leading = [&](const QString& key, int& target) {
        if (auto v = RoundHalfEven(LeadingNumber(text(key)))) target = *v;
    };
    auto integer = [&](const QString& key, auto& target) {
        if (auto v = IntegerValue(text(key))) target = *v;
    };

    // Sizes use the lenient LeadingNumber: "12px" gives 12, and text with no number gives 0, which
    // then goes through the clamps below.
    leading(kKeyTabWidth, s.TabWidth);
    // The flags are reset first, so an unreadable flag reads as off rather than keeping its
    // previous value.
    s.Italic = 0;
    integer(kKeyItalic, s.Italic);
    s.Bold = 0;
    integer(kKeyBold, s.Bold);
    leading(kKeyFontHeight, s.FontHeight);
    leading(kKeyFontWidth, s.FontWidth);
    integer(kKeyTextColour, s.TextColour);
    integer(kKeyCommentColour, s.CommentColour);
    integer(kKeyBackColour, s.BackColour);
    integer(kKeySelectedTextColour, s.SelectedTextColour);
    integer(kKeySelectedBackColour, s.SelectedBackColour);
    integer(kKeyCaretLineColour, s.CaretLineColour);
    integer(kKeyNumberColour, s.NumberColour);
    integer(kKeyRegisterColour, s.RegisterColour);
    integer(kKeyDeclarationColour, s.DeclarationColour);
    integer(kKeyLabelColour, s.LabelColour);
    integer(kKeyStructureColour, s.StructureColour);
    integer(kKeyNameColour, s.NameColour);

    // Clamped after reading, so out-of-range stored sizes and out-of-range previous values alike
    // end up within the limits.
    s.FontHeight = std::clamp(s.FontHeight, kMinFontHeight, kMaxFontHeight);
    s.FontWidth = std::clamp(s.FontWidth, kMinFontWidth, kMaxFontWidth);
    s.TabWidth = std::clamp(s.TabWidth, 0, kMaxTabWidth);
    return s;
}

}  // namespace qel
