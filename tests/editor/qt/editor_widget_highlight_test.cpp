// Token colours in the editor window: each class painted in its own colour, names coloured
// by what the declarations make them, the declarations scanned again a moment after an
// edit (not on the keystroke), and a compiled program's symbols taken over.
#include <QtTest>

#include "compiler/driver.h"
#include "widget_fixture.h"

using qeltest::Rgb;
using qeltest::TestColours;
using qeltest::WidgetFixture;

namespace {

// Pure colours far apart, so that every pixel of a glyph leans clearly to one of them.
constexpr std::int32_t kGreen = 0x00FF00;
constexpr std::int32_t kBlue = 0xFF0000;  // red + 256 green + 65536 blue

enum class Lean { None, Red, Green, Blue };

Lean LeanOf(QRgb p) {
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    if (r > g + 40 && r > b + 40) return Lean::Red;
    if (g > r + 40 && g > b + 40) return Lean::Green;
    if (b > r + 40 && b > g + 40) return Lean::Blue;
    return Lean::None;
}

// How many pixels of the cells [from, to) of a line lean to each colour.
struct Counts {
    int red = 0, green = 0, blue = 0;
};
Counts Ink(WidgetFixture& f, int line, int from, int to) {
    const QImage image = f.Picture();
    Counts c;
    for (int y = f.RowTop(line); y < f.RowTop(line) + f.Model().LineHeight; ++y) {
        for (int x = f.ColumnX(line, from); x < f.ColumnX(line, to); ++x) {
            switch (LeanOf(image.pixel(x, y))) {
                case Lean::Red:
                    ++c.red;
                    break;
                case Lean::Green:
                    ++c.green;
                    break;
                case Lean::Blue:
                    ++c.blue;
                    break;
                case Lean::None:
                    break;
            }
        }
    }
    return c;
}

// Whether the cells carry ink of one colour only.
bool OnlyInk(const Counts& c, Lean lean) {
    const int wanted = lean == Lean::Red ? c.red : lean == Lean::Green ? c.green : c.blue;
    return wanted > 10 && c.red + c.green + c.blue == wanted;
}

// Text red, numbers green, user names blue; the other classes in the text colour.
void UseTokenColours() {
    for (const QString* key : {&qel::kKeyRegisterColour, &qel::kKeyDeclarationColour,
                               &qel::kKeyLabelColour, &qel::kKeyStructureColour}) {
        qel::SaveSetting(*key, QString::number(TestColours::Text));
    }
    qel::SaveSetting(qel::kKeyNumberColour, QString::number(kGreen));
    qel::SaveSetting(qel::kKeyNameColour, QString::number(kBlue));
}

}  // namespace

class EditorWidgetHighlightTest : public QObject {
    Q_OBJECT

  private slots:
    void eachTokenInItsColour() {
        WidgetFixture f;
        f.UseTestColours();
        UseTokenColours();
        f.Open({u"$30H:cnt,", u"cnt=#10", u"zz=99"});
        f.Widget().clearFocus();
        // "cnt" is a name wherever it stands, "#10" a number, "zz" nobody declared.
        QVERIFY(OnlyInk(Ink(f, 0, 5, 8), Lean::Blue));
        QVERIFY(OnlyInk(Ink(f, 1, 0, 3), Lean::Blue));
        QVERIFY(OnlyInk(Ink(f, 1, 4, 7), Lean::Green));
        QVERIFY(OnlyInk(Ink(f, 2, 0, 2), Lean::Red));
    }

    void declarationsAreScannedAMomentAfterAnEdit() {
        WidgetFixture f;
        f.UseTestColours();
        UseTokenColours();
        f.Open({u"", u"cnt=1"});
        QCOMPARE(f.Widget().Symbols().Find(u"cnt"), qel::NameClass::Unknown);
        f.Caret(0, 0);
        QTest::keyClicks(&f.Widget(), QStringLiteral("$:cnt,"));
        // Not on the keystroke: the scan waits until typing has paused.
        QCOMPARE(f.Widget().Symbols().Find(u"cnt"), qel::NameClass::Unknown);
        QTRY_COMPARE_WITH_TIMEOUT(f.Widget().Symbols().Find(u"cnt"), qel::NameClass::Variable,
                                  3000);
        f.Widget().clearFocus();
        QTRY_VERIFY(OnlyInk(Ink(f, 1, 0, 3), Lean::Blue));
    }

    void programSymbolsTakeOver() {
        WidgetFixture f;
        f.UseTestColours();
        f.Open({u"loop: A=1", u"!loop"});
        qel::Document document;
        document.SetLines({u"K==5", u"loop: A=1"});
        const qel::CompileResult result = qel::CompileDocument(document, u"x.QEL");
        QVERIFY(result.Succeeded);
        f.Widget().SetProgramSymbols(result.Code.Symbols);
        QCOMPARE(f.Widget().Symbols().Find(u"K"), qel::NameClass::Constant);
        QCOMPARE(f.Widget().Symbols().Find(u"LOOP"), qel::NameClass::Label);
        QCOMPARE(f.Widget().Symbols().Find(u"TR0"), qel::NameClass::BuiltIn);
    }
};

QTEST_MAIN(EditorWidgetHighlightTest)
#include "editor_widget_highlight_test.moc"
