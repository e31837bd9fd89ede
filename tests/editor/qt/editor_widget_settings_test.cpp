// Applying the settings store to the editor widget: font size and style, tab width,
// colours, the limits, and the emptied undo history.
#include <QFontInfo>
#include <QStyleHints>
#include <QtTest>

#include "editor/qt/editor_font.h"
#include "widget_fixture.h"

using qeltest::WidgetFixture;

class EditorWidgetSettingsTest : public QObject {
    Q_OBJECT

  private slots:
    // A flash time of 0 stops the caret blinking, so pictures and caret checks do not depend on
    // timing.
    void initTestCase() { QGuiApplication::styleHints()->setCursorFlashTime(0); }

    // Expected values when the private settings file is fresh and empty.
    void defaultsWithAnEmptyStore() {
        WidgetFixture f;
        auto& w = f.Open({u"x"});
        const auto& e = f.Model();
        QCOMPARE(e.TabWidth, 4);
        QCOMPARE(e.CharWidth, 6);
        QCOMPARE(w.EditorFont().pixelSize(), 12);
        QCOMPARE(e.LineHeight, QFontMetrics(w.EditorFont()).height());
        QCOMPARE(e.TextColour, 15530u);
        QCOMPARE(e.CommentColour, 2653952u);
        QCOMPARE(e.BackColour, 16777215u);
        QCOMPARE(e.SelectedTextColour, 16777215u);
        QCOMPARE(e.SelectedBackColour, 8192000u);
        QCOMPARE(e.CaretLineColour, 65535u);
        QVERIFY(!w.EditorFont().bold());
        QVERIFY(!w.EditorFont().italic());
        // 24 is TabWidth 4 times CharWidth 6.
        QCOMPARE(e.TabStopPixels(), 24);
    }

    // Each row writes five raw strings to the store and lists the font, width, tab and style
    // values the widget is expected to derive from them.
    void fontSizeStyleAndTabsFromTheStore_data() {
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("tabs");
        QTest::addColumn<QString>("bold");
        QTest::addColumn<QString>("italic");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("charWidth");
        QTest::addColumn<int>("tabWidth");
        QTest::addColumn<bool>("isBold");
        QTest::addColumn<bool>("isItalic");
        QTest::newRow("larger") << "16"
                                << "8"
                                << "8"
                                << "1"
                                << "0" << 16 << 8 << 8 << true << false;
        // Values under the smallest accepted ones come out as a pixel size of 10, a width of 5 and
        // a tab width of 0, and "1" turns italic on.
        QTest::newRow("below the limits") << "8"
                                          << "3"
                                          << "-2"
                                          << "0"
                                          << "1" << 10 << 5 << 0 << false << true;
        // Text with no number gives the same results as the too-small values, and words such as
        // "yes" do not turn bold on.
        QTest::newRow("letters") << "big"
                                 << "wide"
                                 << "x"
                                 << "yes"
                                 << "no" << 10 << 5 << 0 << false << false;
        // "14.5px" gives 14 and "7.5" gives 8, and the spaces around " 3 " are ignored.
        QTest::newRow("leading numbers rounded") << "14.5px"
                                                 << "7.5"
                                                 << " 3 "
                                                 << "0"
                                                 << "0" << 14 << 8 << 3 << false << false;
        QTest::newRow("stretched wide") << "12"
                                        << "12"
                                        << "2"
                                        << "0"
                                        << "0" << 12 << 12 << 2 << false << false;
    }
    void fontSizeStyleAndTabsFromTheStore() {
        QFETCH(QString, height);
        QFETCH(QString, width);
        QFETCH(QString, tabs);
        QFETCH(QString, bold);
        QFETCH(QString, italic);
        QFETCH(int, pixelSize);
        QFETCH(int, charWidth);
        QFETCH(int, tabWidth);
        QFETCH(bool, isBold);
        QFETCH(bool, isItalic);
        WidgetFixture f;
        // The settings are written before Open because the widget takes them from the store when
        // it is created.
        qel::WriteSetting(qel::kKeyFontHeight, height);
        qel::WriteSetting(qel::kKeyFontWidth, width);
        qel::WriteSetting(qel::kKeyTabWidth, tabs);
        qel::WriteSetting(qel::kKeyBold, bold);
        qel::WriteSetting(qel::kKeyItalic, italic);
        auto& w = f.Open({u"\tab"});
        const auto& e = f.Model();
        QCOMPARE(w.EditorFont().pixelSize(), pixelSize);
        QCOMPARE(e.CharWidth, charWidth);
        QCOMPARE(e.TabWidth, tabWidth);
        QCOMPARE(w.EditorFont().bold(), isBold);
        QCOMPARE(w.EditorFont().italic(), isItalic);
        // Measuring follows the font and the tab grid.
        QCOMPARE(e.MeasureText(u"abc"), 3 * charWidth);
        // A tab after "a" advances by the tab grid, and the max keeps it at least one cell wide.
        // For the "larger" row this is max(8, 64) + 8 = 72; with a tab width of 0 it is max(5, 0)
        // + 5 = 10.
        QCOMPARE(e.MeasureText(u"a\tb"), std::max(charWidth, tabWidth * charWidth) + charWidth);
        // Page sizes count the whole lines and columns that fit in the viewport, by integer
        // division.
        QCOMPARE(e.VerticalBar.Page, w.viewport()->height() / e.LineHeight);
        QCOMPARE(e.HorizontalBar.Page, w.viewport()->width() / e.CharWidth);
    }

    void applyingReadsTheStoreAgainAndKeepsUndo() {
        WidgetFixture f;
        auto& w = f.Open({u"abc"});
        f.Caret(0, 3);
        QTest::keyClicks(&w, QStringLiteral("de"));
        // Each typed character is one undo step, so "de" leaves the position at 2.
        QCOMPARE(f.Model().History.Position(), std::size_t{2});
        qel::WriteSetting(qel::kKeyTextColour, QStringLiteral("255"));
        qel::WriteSetting(qel::kKeyCaretLineColour, QStringLiteral("not a colour"));
        qel::WriteSetting(qel::kKeyFontHeight, QStringLiteral("20"));
        // Settings written after Open take effect only through this call, which reads the store
        // again without clearing the history.
        w.ApplyEditorSettings();
        QCOMPARE(f.Model().History.Position(), std::size_t{2});
        QCOMPARE(f.Model().TextColour, 255u);
        QCOMPARE(f.Model().CaretLineColour, 65535u);  // kept: the text is not a number
        QCOMPARE(w.EditorFont().pixelSize(), 20);
        QCOMPARE(f.Model().LineHeight, QFontMetrics(w.EditorFont()).height());
        QCOMPARE(f.Line(0), std::u16string(u"abcde"));
        // The caret follows the new font.
        QCOMPARE(w.CaretRect().left(), f.ColumnX(0, 5));
        // The caret is two pixels shorter than the line.
        QCOMPARE(w.CaretRect().height(), f.Model().LineHeight - 2);
        // Undo still takes back what was typed before.
        QTest::keyClick(&w, Qt::Key_Backspace, Qt::AltModifier);
        QCOMPARE(f.Line(0), std::u16string(u"abcd"));
    }

    void fontFamilyCanShowChinese() {
        const QFont font = qel::MakeEditorFont(12, 6, 0, 0);
        QVERIFY(QFontMetrics(font).inFont(QChar(u'中')));
        QVERIFY(qel::EditorFontFamilies().contains(QStringLiteral("宋体")));
        // Whatever the face's own advances, a Chinese character takes two cells of the
        // width the settings ask for, at every font size.
        for (const int height : {10, 12, 16, 24}) {
            WidgetFixture f;
            qel::WriteSetting(qel::kKeyFontHeight, QString::number(height));
            f.Open({u"中a"});
            const auto& e = f.Model();
            // PrefixWidth(0, 2) covers "中a": two cells for the Chinese character and one for "a",
            // giving 3.
            QCOMPARE(e.MeasureText(u"中"), 2 * e.CharWidth);
            QCOMPARE(e.PrefixWidth(0, 2), 3 * e.CharWidth);
        }
    }
};

QTEST_MAIN(EditorWidgetSettingsTest)
#include "editor_widget_settings_test.moc"
