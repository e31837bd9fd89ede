/*
 * Tests the text options store and its number and colour helpers against a fresh ini file for each
 * test, chosen through SetSettingsFile in init. WriteRaw goes to QSettings directly, so the
 * store's readers face text it never wrote itself. Data-driven tests fix the default text of each
 * key, the mapping between colour integers and QColor, the lenient LeadingNumber and the strict
 * IntegerValue parsers, and how ReadEditorSettings clamps, rounds or falls back for each editor
 * key.
 */
#include "settings/settings_store.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace qel;

// Registering the optional type lets QTest use it as a data column and fetch it with QFETCH.
Q_DECLARE_METATYPE(std::optional<std::int32_t>)

class SettingsStoreTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    QString path_;

    // Writes raw texts into the store file the way any other writer would.
    void WriteRaw(const QString& key, const QString& value) {
        // The QSettings object is destroyed on return, which writes the value to the file before
        // the store reads it.
        QSettings raw(path_, QSettings::IniFormat);
        raw.beginGroup(kSettingsSection);
        raw.setValue(key, value);
    }

  private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir_.isValid());
    }

    void init() {
        // Each test gets its own file, removed first so an earlier run cannot leak values in.
        path_ = dir_.filePath(QStringLiteral("store-%1.ini").arg(QTest::currentTestFunction()));
        QFile::remove(path_);
        SetSettingsFile(path_);
    }

    void cleanupTestCase() { SetSettingsFile(QString()); }

    void missingKeyGivesCallersDefault() {
        // A missing key, known or not, gives back whatever default the caller passes.
        QCOMPARE(ReadSetting(kKeyFontHeight, QStringLiteral("12")), QStringLiteral("12"));
        QCOMPARE(ReadSetting(QStringLiteral("未知"), QStringLiteral("x")), QStringLiteral("x"));
    }

    void savedTextReadsBackUnchanged_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Texts come back exactly as written: the leading blank survives because nothing is parsed
        // here, and an empty text reads back empty rather than as the caller's default.
        QTest::newRow("tab text as typed") << kKeyTabWidth << QStringLiteral(" 8 spaces");
        QTest::newRow("chinese key") << kKeyCaretLineColour << QStringLiteral("65535");
        QTest::newRow("empty text") << kKeyFontWidth << QString();
    }
    void savedTextReadsBackUnchanged() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        WriteSetting(key, value);
        QCOMPARE(ReadSetting(key, QStringLiteral("default")), value);
    }

    void storeUsesApplicationSectionAndKey() {
        WriteSetting(kKeyBold, QStringLiteral("1"));
        QSettings raw(path_, QSettings::IniFormat);
        QCOMPARE(raw.value(kSettingsSection + u'/' + kKeyBold).toString(), QStringLiteral("1"));
        // SettingsFile reports the path given to SetSettingsFile.
        QVERIFY(SettingsFile() == path_);
    }

    void testModeKeepsDefaultStoreAwayFromUser() {
        // With the path cleared the store uses its default file, which test mode places under the
        // test config location and which must carry the application name.
        SetSettingsFile(QString());
        const QString file = SettingsFile();
        QVERIFY2(file.startsWith(
                     QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)),
                 qPrintable(file));
        QVERIFY(file.contains(kSettingsApplication));
        // Points the store back at this test's own file.
        SetSettingsFile(path_);
    }

    void defaultTexts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("TABs") << kKeyTabWidth << "4";
        QTest::newRow("斜体") << kKeyItalic << "0";
        QTest::newRow("粗体") << kKeyBold << "0";
        QTest::newRow("字体高") << kKeyFontHeight << "12";
        QTest::newRow("字体宽") << kKeyFontWidth << "6";
        QTest::newRow("正文颜色") << kKeyTextColour << "15530";
        QTest::newRow("注释颜色") << kKeyCommentColour << "2653952";
        QTest::newRow("背景颜色") << kKeyBackColour << "16777215";
        QTest::newRow("选择正文") << kKeySelectedTextColour << "16777215";
        QTest::newRow("选择背景") << kKeySelectedBackColour << "8192000";
        QTest::newRow("光标背景") << kKeyCaretLineColour << "65535";
        // A key with no default gives empty text.
        QTest::newRow("unknown") << QStringLiteral("x") << "";
    }
    void defaultTexts() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QCOMPARE(DefaultSettingText(key), text);
    }

    void colourValues_data() {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QColor>("colour");
        // The integer keeps red in the low byte, then green, then blue: 15530 is 0x3CAA, so red
        // 0xAA is 170, green 0x3C is 60 and blue is 0.
        QTest::newRow("text") << qint64(15530) << QColor(170, 60, 0);
        QTest::newRow("comment") << qint64(2653952) << QColor(0, 127, 40);
        QTest::newRow("selection back") << qint64(8192000) << QColor(0, 0, 125);
        QTest::newRow("yellow") << qint64(65535) << QColor(255, 255, 0);
        QTest::newRow("white") << qint64(16777215) << QColor(255, 255, 255);
    }
    void colourValues() {
        QFETCH(qint64, value);
        QFETCH(QColor, colour);
        QCOMPARE(ColourFromValue(value), colour);
        QCOMPARE(qint64(ColourValue(colour)), value);
    }

    void leadingNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "12" << 12.0;
        // LeadingNumber reads the first number it finds, skipping leading and inner blanks ("1 2"
        // gives 12) and stopping at the first other character ("7,9" gives 7).
        QTest::newRow("blanks and unit") << "  14px" << 14.0;
        QTest::newRow("blanks inside") << "1 2" << 12.0;
        QTest::newRow("sign") << "-2" << -2.0;
        QTest::newRow("decimal") << "10.5abc" << 10.5;
        QTest::newRow("leading dot") << ".5" << 0.5;
        QTest::newRow("exponent") << "1.5e1" << 15.0;
        // An exponent marker with no digits after it is not taken, so "3e" stays 3.
        QTest::newRow("exponent without digits") << "3e" << 3.0;
        QTest::newRow("hex") << "&H1F" << 31.0;
        // &HFFFF gives -1, the signed reading of the 16-bit pattern 0xFFFF, while &H1F stays 31.
        QTest::newRow("hex 16-bit pattern") << "&HFFFF" << -1.0;
        QTest::newRow("octal") << "&O17" << 15.0;
        // Text with no number in front, or no text at all, gives 0.
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("second number ignored") << "7,9" << 7.0;
    }
    void leadingNumber() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(LeadingNumber(text), value);
    }

    void integerValue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<std::int32_t>>("value");
        using V = std::optional<std::int32_t>;
        // Unlike LeadingNumber, IntegerValue needs the whole text, blanks aside, to be a number;
        // halves round to even (2.5 gives 2, 3.5 gives 4), and a value that does not fit 32 bits
        // gives no result.
        QTest::newRow("colour") << "16777215" << V(16777215);
        QTest::newRow("blanks around") << " 7 " << V(7);
        QTest::newRow("half to even down") << "2.5" << V(2);
        QTest::newRow("half to even up") << "3.5" << V(4);
        QTest::newRow("negative") << "-1" << V(-1);
        QTest::newRow("hex") << "&HFF" << V(255);
        QTest::newRow("trailing letters") << "12a" << V();
        QTest::newRow("empty") << "" << V();
        QTest::newRow("letters") << "yes" << V();
        QTest::newRow("too big") << "99999999999" << V();
    }
    void integerValue() {
        QFETCH(QString, text);
        QFETCH(std::optional<std::int32_t>, value);
        QCOMPARE(IntegerValue(text), value);
    }

    void emptyStoreGivesDefaults() {
        EditorSettings previous;
        previous.TextColour = 1;
        previous.TabWidth = 9;
        // Absent keys take the defaults, not the previous values: the result equals a default
        // EditorSettings although previous held TextColour 1 and TabWidth 9.
        EditorSettings s = ReadEditorSettings(previous);
        QCOMPARE(s, EditorSettings{});
    }

    void editorReadingRules_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        // Each row writes one key and checks the field read from it: a height under 10 or without
        // a number becomes 10, a width under 5 becomes 5, a negative or unreadable tab becomes 0,
        // rounding goes half to even (14.5 gives 14, 7.6 gives 8), and a colour that is not a
        // number keeps the previous 777.
        QTest::newRow("height below minimum") << kKeyFontHeight << "8" << 10;
        QTest::newRow("height letters") << kKeyFontHeight << "big" << 10;
        QTest::newRow("height rounded half even") << kKeyFontHeight << "14.5" << 14;
        QTest::newRow("height leading number") << kKeyFontHeight << "16 px" << 16;
        QTest::newRow("width below minimum") << kKeyFontWidth << "3" << 5;
        QTest::newRow("width rounded up") << kKeyFontWidth << "7.6" << 8;
        QTest::newRow("tab negative") << kKeyTabWidth << "-2" << 0;
        QTest::newRow("tab letters") << kKeyTabWidth << "x" << 0;
        QTest::newRow("tab eight") << kKeyTabWidth << "8" << 8;
        QTest::newRow("bold one") << kKeyBold << "1" << 1;
        QTest::newRow("bold not a number") << kKeyBold << "yes" << 0;
        QTest::newRow("italic one") << kKeyItalic << "1" << 1;
        QTest::newRow("text colour") << kKeyTextColour << "255" << 255;
        QTest::newRow("comment colour") << kKeyCommentColour << "65280" << 65280;
        QTest::newRow("back colour") << kKeyBackColour << "0" << 0;
        QTest::newRow("selected text") << kKeySelectedTextColour << "12" << 12;
        QTest::newRow("selected back") << kKeySelectedBackColour << "13" << 13;
        QTest::newRow("caret line") << kKeyCaretLineColour << "14" << 14;
        QTest::newRow("colour not a number keeps previous") << kKeyTextColour << "red" << 777;
        // 1e9 is cut down to kMaxFontHeight, while 1e99 keeps the previous height of 20.
        QTest::newRow("huge height capped") << kKeyFontHeight << "1e9" << kMaxFontHeight;
        QTest::newRow("overflowing height keeps previous") << kKeyFontHeight << "1e99" << 20;
    }
    void editorReadingRules() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(int, expected);
        WriteRaw(key, text);
        // The previous values differ from the defaults, so a row can tell a kept previous value
        // from a default one.
        EditorSettings previous;
        previous.TextColour = 777;
        previous.FontHeight = 20;
        previous.Bold = 1;
        previous.Italic = 1;
        EditorSettings s = ReadEditorSettings(previous);
        // Fields and keys are listed in the same order, so index i pairs each field with its key.
        const std::int64_t values[] = {s.TabWidth,           s.Italic,         s.Bold,
                                       s.FontHeight,         s.FontWidth,      s.TextColour,
                                       s.CommentColour,      s.BackColour,     s.SelectedTextColour,
                                       s.SelectedBackColour, s.CaretLineColour};
        const QString* keys[] = {
            &kKeyTabWidth,           &kKeyItalic,         &kKeyBold,
            &kKeyFontHeight,         &kKeyFontWidth,      &kKeyTextColour,
            &kKeyCommentColour,      &kKeyBackColour,     &kKeySelectedTextColour,
            &kKeySelectedBackColour, &kKeyCaretLineColour};
        // The font height is only checked in the rows aimed at it, so its value when absent is not
        // tested here.
        for (std::size_t i = 0; i < std::size(keys); ++i) {
            if (*keys[i] == key) {
                QCOMPARE(values[i], std::int64_t(expected));
            } else if (*keys[i] != kKeyFontHeight) {
                // Every other key is absent and takes its default.
                QCOMPARE(values[i], std::int64_t(DefaultSettingText(*keys[i]).toLongLong()));
            }
        }
    }
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "settings_store_test.moc"
