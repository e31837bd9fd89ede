// Token colours in the editor window: each class painted in its own colour, names coloured
// by what the declarations make them, the declarations scanned again a moment after an
// edit (not on the keystroke), and a compiled program's symbols taken over.
#include <QtTest>

#include <filesystem>

#include "common/source_file.h"
#include "compiler/symbols.h"
#include "driver/driver.h"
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

std::vector<std::u16string> ExampleLines(const char* name) {
    qel::Document document;
    qel::TextEncoding encoding{};
    std::string error;
    const std::filesystem::path path = std::filesystem::path(QEL_SOURCE_DIR) / "examples" / name;
    if (!qel::ReadSourceFile(path, document, encoding, error)) qWarning("%s", error.c_str());
    return document.Lines;
}

// The centre of the cell of (line, column) in the viewport.
QPoint CellCentre(WidgetFixture& f, int line, int column) {
    return {f.ColumnX(line, column) + f.Model().CharWidth / 2,
            f.RowTop(line) + f.Model().LineHeight / 2};
}

// Text red, numbers green, user names blue; the other classes in the text colour.
void UseTokenColours() {
    for (const QString* key : {&qel::kKeyRegisterColour, &qel::kKeyDeclarationColour,
                               &qel::kKeyLabelColour, &qel::kKeyStructureColour}) {
        qel::WriteSetting(*key, QString::number(TestColours::Text));
    }
    qel::WriteSetting(qel::kKeyNumberColour, QString::number(kGreen));
    qel::WriteSetting(qel::kKeyNameColour, QString::number(kBlue));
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

    // F12 on every use of every declared name of every example lands on its declaration.
    void goToDeclarationOnTheExamples_data() {
        QTest::addColumn<QString>("file");
        for (const char* name : {"demo.QEL", "counter16.QEL", "delay.QEL", "keys.QEL", "lookup.QEL",
                                 "muldiv.QEL", "search.QEL", "sort.QEL"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }
    void goToDeclarationOnTheExamples() {
        QFETCH(QString, file);
        const std::vector<std::u16string> lines = ExampleLines(file.toLatin1().constData());
        QVERIFY(lines.size() > 5);
        qel::Document source;
        source.SetLines(lines);
        const qel::CompileResult result = qel::CompileDocument(source, u"x.QEL");
        QVERIFY(result.Succeeded);
        WidgetFixture f;
        f.Open(lines);
        f.Widget().SetProgramSymbols(result.Code.Symbols);
        int jumps = 0;
        for (int line = 0; line < static_cast<int>(lines.size()); ++line) {
            const std::u16string& text = lines[static_cast<std::size_t>(line)];
            const std::size_t code = std::min(text.find(u';'), text.size());
            for (std::size_t column = 0; column < code;) {
                const auto span = qel::NameAt(text, static_cast<std::int32_t>(column));
                if (!span || span->Start != static_cast<std::int32_t>(column)) {
                    ++column;
                    continue;
                }
                column += static_cast<std::size_t>(span->Length);
                const std::u16string name = text.substr(static_cast<std::size_t>(span->Start),
                                                        static_cast<std::size_t>(span->Length));
                const qel::ProgramSymbol* symbol = result.Code.Find(name);
                if (symbol == nullptr || symbol->Line < 0) continue;
                f.Caret(line, span->Start);
                QTest::keyClick(&f.Widget(), Qt::Key_F12);
                QCOMPARE(f.Model().CaretLine, symbol->Line);
                // On the name itself, or on the base of the array that declares it.
                const std::u16string& target = lines[static_cast<std::size_t>(symbol->Line)];
                const auto declared = qel::NameAt(target, f.Model().CaretColumn);
                QVERIFY(declared.has_value());
                const std::u16string there =
                    target.substr(static_cast<std::size_t>(declared->Start),
                                  static_cast<std::size_t>(declared->Length));
                QVERIFY2(qel::EqualsIgnoreCaseAscii(there, symbol->Name) ||
                             qel::EqualsIgnoreCaseAscii(
                                 there, std::u16string_view(symbol->Name).substr(0, there.size())),
                         qPrintable(QString::fromStdU16String(name + u" -> " + target)));
                ++jumps;
            }
        }
        QVERIFY(jumps >= 3);
    }

    void ctrlClickAndHoverOnTheDemo() {
        const std::vector<std::u16string> lines = ExampleLines("demo.QEL");
        qel::Document source;
        source.SetLines(lines);
        const qel::CompileResult result = qel::CompileDocument(source, u"demo.QEL");
        QVERIFY(result.Succeeded);
        WidgetFixture f;
        f.Open(lines, 800, 600);
        // The names are known once the first check of the text is back.
        QTRY_VERIFY(f.Widget().ChecksApplied() >= 1);
        auto lineOf = [&](std::u16string_view start) {
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (std::u16string_view(lines[i]).find(start) != std::u16string_view::npos) {
                    return static_cast<int>(i);
                }
            }
            return -1;
        };
        const int call = lineOf(u"*delay");
        const int uses = lineOf(u"pattern=#0FEH");
        QVERIFY(call > 0 && uses > 0);
        const int callColumn =
            static_cast<int>(lines[static_cast<std::size_t>(call)].find(u"delay"));
        const int useColumn =
            static_cast<int>(lines[static_cast<std::size_t>(uses)].find(u"pattern"));
        QCOMPARE(f.Widget().NameTip(CellCentre(f, uses, useColumn + 2)),
                 QStringLiteral("字节变量 30H"));
        QCOMPARE(f.Widget().NameTip(CellCentre(f, uses, 0)), QString());  // a blank
        f.Widget().SetProgramSymbols(result.Code.Symbols);
        const qel::ProgramSymbol* delay = result.Code.Find(u"delay");
        QVERIFY(delay != nullptr);
        QCOMPARE(f.Widget().NameTip(CellCentre(f, call, callColumn)),
                 QStringLiteral("标号 %1H").arg(delay->Value, 4, 16, QLatin1Char('0')).toUpper());
        QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::ControlModifier,
                          CellCentre(f, call, callColumn + 1));
        QCOMPARE(f.Model().CaretLine, delay->Line);
        QCOMPARE(f.Model().CaretColumn, 0);
        // A plain click only places the caret.
        QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier,
                          CellCentre(f, uses, useColumn));
        QCOMPARE(f.Model().CaretLine, uses);
    }

    // The tooltip of every name the symbol API finds in a text is the describer's words for
    // the compiled symbol of that name.
    void hoverSaysTheDescribersWords() {
        const std::vector<std::u16string> lines = {
            u"$30H:count,buf*1,", u"$20H:flags,",      u".0:blink,",
            u"$$1000H:ext,",      u"N==10,LED==P1",     u"start: count=#N",
            u"flags.3=1,blink=0", u"DP=ext,LED=#0FEH", u"{ ?count=0>, *start, ACC=buf1 }"};
        qel::Document source;
        source.SetLines(lines);
        const qel::CompileResult result = qel::CompileDocument(source, u"T.QEL");
        QVERIFY(result.Succeeded);
        WidgetFixture f;
        f.Open(lines, 800, 600);
        f.Widget().SetProgramSymbols(result.Code.Symbols);
        const qel::Declarations declarations = qel::DeclarationsOf(lines);
        int compared = 0;
        for (const qel::Occurrence& o : declarations.Occurrences) {
            const int middle = o.Column + o.Length / 2;
            // Where a bit's name and its byte's overlap, the pointer shows the longer name.
            const auto at = declarations.OccurrenceAt(o.Line, middle);
            QVERIFY(at.has_value());
            const std::u16string& name =
                declarations.Symbols[static_cast<std::size_t>(at->Symbol)].Name;
            const qel::ProgramSymbol* symbol = result.Code.Find(name);
            QVERIFY(symbol != nullptr);
            QCOMPARE(f.Widget().NameTip(CellCentre(f, o.Line, middle)),
                     QString::fromStdU16String(qel::DescribeSymbol(*symbol)));
            ++compared;
        }
        QVERIFY(compared >= 20);
    }
};

QTEST_MAIN(EditorWidgetHighlightTest)
#include "editor_widget_highlight_test.moc"
