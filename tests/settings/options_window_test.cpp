/*
 * Drives OptionsWindow as a user would and checks both what its controls show and what it writes
 * to the settings store. init points the store at a fresh INI file for each test function, so
 * every test starts empty and sets only the keys it needs with WriteSetting. Raw then reads that
 * file back directly, apart from the window, to see the exact text stored. Colour dialogs never
 * open: ClickSwatch installs a chooser with a fixed answer before it clicks. The tests cover the
 * defaults, reading the store, which swatches follow a chosen colour, and what 确定, 默认 and 取消 each
 * write or leave alone.
 */
#include "settings/options_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <array>

#include "settings/debug_settings.h"
#include "settings/settings_store.h"

using namespace qel;

namespace {

// Shortens QColor(r, g, b) in the many comparisons below.
QColor Rgb(int r, int g, int b) {
    return QColor(r, g, b);
}

}  // namespace

class OptionsWindowTest : public QObject {
    Q_OBJECT

  private:
    // Holds the per-test INI files; by default QTemporaryDir removes the directory and its files
    // when the test object is destroyed.
    QTemporaryDir dir_;
    QString path_;

    // The raw text of a key, or a marker when the store does not hold it.
    QString Raw(const QString& key) {
        // Opens the file separately from the store and looks the key up in the kSettingsSection
        // group, so what the window wrote is seen as raw text rather than parsed values.
        QSettings raw(path_, QSettings::IniFormat);
        raw.beginGroup(kSettingsSection);
        return raw.contains(key) ? raw.value(key).toString() : QStringLiteral("<absent>");
    }

    void ClickSwatch(OptionsWindow& window, ColourSwatch* swatch, std::optional<QColor> answer) {
        // The chooser has to be set before the click, because the click is what asks it for a
        // colour; std::nullopt plays a dialog that was cancelled.
        window.SetColourChooser([answer] { return answer; });
        QTest::mouseClick(swatch, Qt::LeftButton);
    }

  private slots:
    void initTestCase() {
        // Test mode keeps QStandardPaths away from the user's real locations for anything that
        // asks it during the tests.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir_.isValid());
    }

    void init() {
        // The file is named after the current test function, so every row of a data-driven test
        // shares one file; removing it gives each row an empty store.
        path_ = dir_.filePath(QStringLiteral("store-%1.ini").arg(QTest::currentTestFunction()));
        QFile::remove(path_);
        SetSettingsFile(path_);
    }

    void cleanupTestCase() { SetSettingsFile(QString()); }

    void controlsCarryTheirNamesAndCaptions() {
        OptionsWindow window;
        QCOMPARE(window.objectName(), QStringLiteral("选项窗体"));
        QCOMPARE(window.windowTitle(), QStringLiteral("颜色/字体选项"));
        QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!window.isModal());
        QCOMPARE(window.findChild<QCheckBox*>(QStringLiteral("粗体选项"))->text(),
                 QStringLiteral("粗体"));
        QCOMPARE(window.findChild<QCheckBox*>(QStringLiteral("斜体选项"))->text(),
                 QStringLiteral("斜体"));
        // The three text boxes are found by object name only; their captions are not checked.
        for (const char16_t* name : {u"TAB宽度框", u"字体高度框", u"字体宽度框"}) {
            QVERIFY2(window.findChild<QLineEdit*>(QString::fromUtf16(name)), "text box");
        }
        for (const char16_t* caption :
             {u"正文颜色", u"背景颜色", u"注释颜色", u"选择正文", u"选择背景", u"光标背景"}) {
            const QString text = QString::fromUtf16(caption);
            // Each colour swatch's object name is its caption followed by 框.
            auto* swatch = window.findChild<ColourSwatch*>(text + QStringLiteral("框"));
            QVERIFY2(swatch, qPrintable(text));
            QCOMPARE(swatch->text(), text);
        }
        QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("默认"))->text(),
                 QStringLiteral("默认"));
        QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("确定"))->text(),
                 QStringLiteral("确定"));
    }

    void emptyStoreOpensWithDefaults() {
        OptionsWindow window;
        // An empty store gives these values, so the window falls back to them for every key it
        // does not find.
        QCOMPARE(window.TabWidthBox()->text(), QStringLiteral("4"));
        QVERIFY(!window.BoldOption()->isChecked());
        QVERIFY(!window.ItalicOption()->isChecked());
        QCOMPARE(window.FontHeightBox()->text(), QStringLiteral("12"));
        QCOMPARE(window.FontWidthBox()->text(), QStringLiteral("6"));
        QCOMPARE(window.TextSwatch()->TextColour(), Rgb(170, 60, 0));
        QCOMPARE(window.TextSwatch()->BackColour(), Rgb(255, 255, 255));
        QCOMPARE(window.CommentSwatch()->TextColour(), Rgb(0, 127, 40));
        QCOMPARE(window.SelectedTextSwatch()->TextColour(), Rgb(255, 255, 255));
        QCOMPARE(window.SelectedTextSwatch()->BackColour(), Rgb(0, 0, 125));
        QCOMPARE(window.CaretLineSwatch()->TextColour(), Rgb(170, 60, 0));
        QCOMPARE(window.CaretLineSwatch()->BackColour(), Rgb(255, 255, 0));
    }

    void openingReadsTheStore() {
        WriteSetting(kKeyTabWidth, QStringLiteral("8"));
        WriteSetting(kKeyBold, QStringLiteral("1"));
        WriteSetting(kKeyItalic, QStringLiteral("0"));
        WriteSetting(kKeyFontHeight, QStringLiteral("16"));
        // Not a number, yet the box still shows the stored text unchanged.
        WriteSetting(kKeyFontWidth, QStringLiteral("abc"));
        // A colour is stored as one integer, with red in the low byte, then green, then blue: 1 +
        // 2·256 + 3·65536 = 197121, which reads back as Rgb(1, 2, 3).
        WriteSetting(kKeyTextColour, QString::number(1 + 256 * 2 + 65536 * 3));
        WriteSetting(kKeyBackColour, QString::number(10 + 256 * 20 + 65536 * 30));
        WriteSetting(kKeyCaretLineColour, QString::number(7));
        OptionsWindow window;
        QCOMPARE(window.TabWidthBox()->text(), QStringLiteral("8"));
        QVERIFY(window.BoldOption()->isChecked());
        QVERIFY(!window.ItalicOption()->isChecked());
        QCOMPARE(window.FontHeightBox()->text(), QStringLiteral("16"));
        QCOMPARE(window.FontWidthBox()->text(), QStringLiteral("abc"));
        // The swatches mix settings: the back swatch draws its caption in the text colour, the
        // comment swatch sits on the background colour, and the caret line swatch pairs the text
        // colour with the caret line colour, where 7 is all red, Rgb(7, 0, 0).
        QCOMPARE(window.BackSwatch()->TextColour(), Rgb(1, 2, 3));
        QCOMPARE(window.CommentSwatch()->BackColour(), Rgb(10, 20, 30));
        QCOMPARE(window.CaretLineSwatch()->TextColour(), Rgb(1, 2, 3));
        QCOMPARE(window.CaretLineSwatch()->BackColour(), Rgb(7, 0, 0));
    }

    // Which swatches follow a chosen colour, as (text colour, background) per swatch.
    void swatchClickSetsTheSwatchesShowingThatColour_data() {
        // Each row names the clicked swatch and the object names whose text colour or background
        // should become the chosen colour; every other swatch must keep what it had.
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QStringList>("textChanged");
        QTest::addColumn<QStringList>("backChanged");
        QTest::newRow("text") << QStringLiteral("正文颜色框")
                              << QStringList{"正文颜色框", "背景颜色框", "光标背景框"}
                              << QStringList{};
        QTest::newRow("back") << QStringLiteral("背景颜色框") << QStringList{}
                              << QStringList{"正文颜色框", "背景颜色框",   "注释颜色框",
                                             "数字颜色框", "寄存器颜色框", "声明颜色框",
                                             "标号颜色框", "结构颜色框",   "名称颜色框"};
        QTest::newRow("comment") << QStringLiteral("注释颜色框") << QStringList{"注释颜色框"}
                                 << QStringList{};
        QTest::newRow("selected text") << QStringLiteral("选择正文框")
                                       << QStringList{"选择正文框", "选择背景框"} << QStringList{};
        QTest::newRow("selected back") << QStringLiteral("选择背景框") << QStringList{}
                                       << QStringList{"选择正文框", "选择背景框"};
        QTest::newRow("caret line")
            << QStringLiteral("光标背景框") << QStringList{} << QStringList{"光标背景框"};
        QTest::newRow("numbers") << QStringLiteral("数字颜色框") << QStringList{"数字颜色框"}
                                 << QStringList{};
        QTest::newRow("names") << QStringLiteral("名称颜色框") << QStringList{"名称颜色框"}
                               << QStringList{};
    }
    void swatchClickSetsTheSwatchesShowingThatColour() {
        QFETCH(QString, clicked);
        QFETCH(QStringList, textChanged);
        QFETCH(QStringList, backChanged);
        OptionsWindow window;
        window.show();
        const QList<ColourSwatch*> swatches = window.findChildren<ColourSwatch*>();
        QCOMPARE(swatches.size(),
                 14);  // the editor's six, the token colours' six, the debugger's two
        QMap<QString, QPair<QColor, QColor>> before;
        // A snapshot of every swatch before the click, keyed by object name, for comparison
        // afterwards.
        for (auto* s : swatches) before[s->objectName()] = {s->TextColour(), s->BackColour()};

        const QColor chosen = Rgb(12, 34, 56);
        ClickSwatch(window, window.findChild<ColourSwatch*>(clicked), chosen);
        for (auto* s : swatches) {
            const QString name = s->objectName();
            const QColor text = textChanged.contains(name) ? chosen : before[name].first;
            const QColor back = backChanged.contains(name) ? chosen : before[name].second;
            QCOMPARE(s->TextColour(), text);
            QCOMPARE(s->BackColour(), back);
            // The palette is checked too, so a swatch must repaint with the new colours, not only
            // store them.
            QCOMPARE(s->palette().color(QPalette::WindowText), text);
            QCOMPARE(s->palette().color(QPalette::Window), back);
        }
    }

    void cancelledColourChoiceChangesNothing() {
        OptionsWindow window;
        window.show();
        const QColor text = window.TextSwatch()->TextColour();
        const QColor back = window.BackSwatch()->BackColour();
        ClickSwatch(window, window.TextSwatch(), std::nullopt);
        ClickSwatch(window, window.BackSwatch(), QColor());  // an invalid answer alike
        QCOMPARE(window.TextSwatch()->TextColour(), text);
        QCOMPARE(window.BackSwatch()->BackColour(), back);
        // The comment swatch shares the background colour, so a background applied by mistake
        // would show here as well.
        QCOMPARE(window.CommentSwatch()->BackColour(), back);
    }

    void okWritesTheElevenKeysAndSignals() {
        OptionsWindow window;
        window.show();
        // Counts SettingsApplied emissions from this point on, so earlier setup does not count.
        QSignalSpy applied(&window, &OptionsWindow::SettingsApplied);
        window.TabWidthBox()->setText(QStringLiteral("2"));
        window.ItalicOption()->setChecked(true);
        window.FontHeightBox()->setText(QStringLiteral("letters"));
        window.FontWidthBox()->setText(QStringLiteral("7"));
        // Each chosen colour sets one channel only, so the stored integers below show which byte
        // each channel takes.
        ClickSwatch(window, window.TextSwatch(), Rgb(1, 0, 0));
        ClickSwatch(window, window.CommentSwatch(), Rgb(0, 2, 0));
        ClickSwatch(window, window.SelectedTextSwatch(), Rgb(0, 0, 3));
        ClickSwatch(window, window.BackSwatch(), Rgb(4, 0, 0));
        ClickSwatch(window, window.SelectedBackSwatch(), Rgb(0, 5, 0));
        ClickSwatch(window, window.CaretLineSwatch(), Rgb(0, 0, 6));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("确定")), Qt::LeftButton);
        // One click on 确定 emits SettingsApplied exactly once and hides the window.
        QCOMPARE(applied.count(), 1);
        QVERIFY(!window.isVisible());
        QCOMPARE(Raw(kKeyTabWidth), QStringLiteral("2"));
        QCOMPARE(Raw(kKeyItalic), QStringLiteral("1"));
        // Bold was never touched and is still written as 0, so 确定 writes every key, not only the
        // changed ones.
        QCOMPARE(Raw(kKeyBold), QStringLiteral("0"));
        // Text boxes are stored as typed, with no check that they hold numbers.
        QCOMPARE(Raw(kKeyFontHeight), QStringLiteral("letters"));
        QCOMPARE(Raw(kKeyFontWidth), QStringLiteral("7"));
        QCOMPARE(Raw(kKeyTextColour), QStringLiteral("1"));
        // Rgb(0, 2, 0) is stored as 2·256, since green takes the second byte.
        QCOMPARE(Raw(kKeyCommentColour), QString::number(2 * 256));
        QCOMPARE(Raw(kKeySelectedTextColour), QString::number(3 * 65536));
        QCOMPARE(Raw(kKeyBackColour), QStringLiteral("4"));
        QCOMPARE(Raw(kKeySelectedBackColour), QString::number(5 * 256));
        QCOMPARE(Raw(kKeyCaretLineColour), QString::number(6 * 65536));
        // The editor reads the typed letters as no number: the smallest font height.
        QCOMPARE(ReadEditorSettings().FontHeight, kMinFontHeight);
        QCOMPARE(ReadEditorSettings().TabWidth, 2);
    }

    // The token colours: their swatches show the store (or the defaults on white), 确定
    // writes them under their keys, 默认 shows the defaults again.
    void tokenColoursRoundTrip() {
        // The six default token colours, in the order of TokenSwatchKeys, each shown on a white
        // background.
        const std::array<QColor, 6> defaults = {Rgb(160, 0, 160), Rgb(0, 0, 205), Rgb(0, 128, 128),
                                                Rgb(96, 96, 0),   Rgb(0, 0, 0),   Rgb(0, 90, 160)};
        WriteSetting(kKeyLabelColour, QString::number(1 + 256 * 2 + 65536 * 3));
        OptionsWindow window;
        window.show();
        // TokenSwatchKeys holds pointers to the key strings; each token swatch's caption is its
        // key and its object name is the key plus 框.
        const auto& keys = OptionsWindow::TokenSwatchKeys();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            ColourSwatch* swatch = window.TokenSwatch(i);
            QCOMPARE(swatch->text(), *keys[i]);
            QCOMPARE(swatch->objectName(), *keys[i] + QStringLiteral("框"));
            QCOMPARE(swatch->BackColour(), Rgb(255, 255, 255));
            // Only the label colour comes from the store; the other five show their defaults.
            QCOMPARE(swatch->TextColour(),
                     *keys[i] == kKeyLabelColour ? Rgb(1, 2, 3) : defaults[i]);
        }
        ClickSwatch(window, window.TokenSwatch(0), Rgb(9, 8, 7));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("确定")), Qt::LeftButton);
        // Index 0 is the number colour, stored as 9 + 8·256 + 7·65536.
        QCOMPARE(Raw(kKeyNumberColour), QString::number(9 + 8 * 256 + 7 * 65536));
        QCOMPARE(Raw(kKeyLabelColour), QString::number(1 + 2 * 256 + 3 * 65536));
        // The name colour was never in the store, yet 确定 writes its default, Rgb(0, 90, 160), as
        // 90·256 + 160·65536.
        QCOMPARE(Raw(kKeyNameColour), QString::number(90 * 256 + 160 * 65536));
        QCOMPARE(ReadEditorSettings().NumberColour, 9 + 8 * 256 + 7 * 65536);

        // A second window reads the stored number colour back from the store.
        OptionsWindow again;
        again.show();
        QCOMPARE(again.TokenSwatch(0)->TextColour(), Rgb(9, 8, 7));
        // 默认 restores all six defaults, including the number colour that came from the store.
        QTest::mouseClick(again.findChild<QPushButton*>(QStringLiteral("默认")), Qt::LeftButton);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            QCOMPARE(again.TokenSwatch(i)->TextColour(), defaults[i]);
        }
    }

    void defaultsChangeOnlyTheControls() {
        WriteSetting(kKeyTabWidth, QStringLiteral("9"));
        WriteSetting(kKeyBold, QStringLiteral("1"));
        WriteSetting(kKeyCaretLineColour, QStringLiteral("255"));
        OptionsWindow window;
        window.show();
        QSignalSpy applied(&window, &OptionsWindow::SettingsApplied);
        // 默认 resets the controls only; the store stays as it was until 确定.
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("默认")), Qt::LeftButton);
        QCOMPARE(window.TabWidthBox()->text(), QStringLiteral("4"));
        QVERIFY(!window.BoldOption()->isChecked());
        QCOMPARE(window.CaretLineSwatch()->BackColour(), Rgb(255, 255, 0));
        QVERIFY(window.isVisible());
        window.reject();  // closed without 确定
        QCOMPARE(applied.count(), 0);
        QCOMPARE(Raw(kKeyTabWidth), QStringLiteral("9"));
        QCOMPARE(Raw(kKeyBold), QStringLiteral("1"));
        QCOMPARE(Raw(kKeyCaretLineColour), QStringLiteral("255"));
        // The font height key was never written, so the absence marker confirms that nothing was
        // saved at all.
        QCOMPARE(Raw(kKeyFontHeight), QStringLiteral("<absent>"));
    }

    // 取消 closes the dialog and leaves the store and the editor as they were.
    void cancelSavesNothing() {
        WriteSetting(kKeyTabWidth, QStringLiteral("9"));
        OptionsWindow window;
        window.show();
        QSignalSpy applied(&window, &OptionsWindow::SettingsApplied);
        auto* cancel = window.findChild<QPushButton*>(QStringLiteral("取消"));
        QVERIFY(cancel != nullptr);
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        window.TabWidthBox()->setText(QStringLiteral("2"));
        // The debugger's speed is also among the changes 取消 discards.
        window.DebugOptions()->SpeedBox()->setCurrentText(QStringLiteral("全速"));
        ClickSwatch(window, window.TextSwatch(), Rgb(1, 0, 0));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(!window.isVisible());
        QCOMPARE(applied.count(), 0);
        QCOMPARE(Raw(kKeyTabWidth), QStringLiteral("9"));
        QCOMPARE(Raw(kKeyTextColour), QStringLiteral("<absent>"));
        // The run speed key stays absent, so the discarded speed choice never reached the store.
        QCOMPARE(Raw(kKeyRunSpeed), QStringLiteral("<absent>"));
    }

    // The speed of runs: 实时 unless the store says otherwise; 确定 keeps the choice.
    void theRunSpeedIsAnOption() {
        OptionsWindow window;
        window.show();
        QComboBox* speed = window.DebugOptions()->SpeedBox();
        QCOMPARE(speed->currentText(), QStringLiteral("实时"));
        // With nothing stored, ReadDebugSettings gives RealTime, which matches the box.
        QCOMPARE(ReadDebugSettings().Speed, sim::RunSpeed::RealTime);
        QStringList items;
        for (int i = 0; i < speed->count(); ++i) items << speed->itemText(i);
        // Five choices, in this order, from real time to full speed.
        QCOMPARE(items, QStringList({QStringLiteral("实时"), QStringLiteral("1/10"),
                                     QStringLiteral("1/100"), QStringLiteral("动画"),
                                     QStringLiteral("全速")}));
        speed->setCurrentText(QStringLiteral("1/100"));
        // Accept stores the selected speed as the text of its item, and ReadDebugSettings maps
        // that text back to the enum.
        window.Accept();
        QCOMPARE(Raw(kKeyRunSpeed), QStringLiteral("1/100"));
        QCOMPARE(ReadDebugSettings().Speed, sim::RunSpeed::Hundredth);
        WriteSetting(kKeyRunSpeed, QStringLiteral("fast"));  // not a speed: the default
        QCOMPARE(ReadDebugSettings().Speed, sim::RunSpeed::RealTime);
    }
};

// QTEST_MAIN supplies main and the application object the widgets need; the .moc include that
// follows compiles the Q_OBJECT class declared in this file.
QTEST_MAIN(OptionsWindowTest)
#include "options_window_test.moc"
