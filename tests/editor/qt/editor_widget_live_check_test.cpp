// Problems while typing: a moment after an edit the text is compiled in memory off the UI
// thread; each line with a problem gets a red mark in the gutter and a wavy underline, and
// its tooltip shows the message as the compile command prints it; fixing the line takes
// the mark away. A problem without a line stands on the last line.
#include <QtTest>

#include "driver/driver.h"
#include "widget_fixture.h"

using qeltest::WidgetFixture;

namespace {

// How many clearly red pixels (the problem colour) lie in a rectangle of the picture.
int RedPixels(const QImage& image, const QRect& rect) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += qRed(p) > 180 && qGreen(p) < 60 && qBlue(p) < 60;
        }
    }
    return count;
}

QRect GutterCell(WidgetFixture& f, int line) {
    const int cw = f.Model().CharWidth;
    return {7 * cw, f.RowTop(line), cw, f.Model().LineHeight};
}

// The bottom three pixel rows under the text of a line.
QRect Underline(WidgetFixture& f, int line, int columns) {
    const int bottom = f.RowTop(line) + f.Model().LineHeight - 1;
    return QRect(QPoint(f.ColumnX(line, 0), bottom - 2), QPoint(f.ColumnX(line, columns), bottom));
}

// The messages the compiler gives for these lines.
std::vector<std::u16string> CompilerProblems(const std::vector<std::u16string>& lines) {
    qel::Document document;
    document.SetLines(lines);
    return qel::CompileDocument(document, u"x.QEL").Problems;
}

}  // namespace

class EditorWidgetLiveCheckTest : public QObject {
    Q_OBJECT

  private slots:
    void typedErrorIsMarkedAndFixingItClearsTheMark() {
        WidgetFixture f;
        f.UseTestColours();
        f.Open({u"$30H:x,", u"x=1", u""});
        QTRY_VERIFY(f.Widget().ChecksApplied() >= 1);
        QVERIFY(f.Widget().Problems().empty());
        f.Caret(2, 0);
        QTest::keyClicks(&f.Widget(), QStringLiteral("y=1"));
        // Typing never waits for the check; its marks come a moment later.
        QVERIFY(f.Widget().Problems().empty());
        QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(f.Widget().Problems().size()), 1, 5000);
        const std::vector<std::u16string> expected = CompilerProblems(f.Lines());
        QCOMPARE(expected.size(), std::size_t{1});
        QCOMPARE(f.Widget().Problems().begin()->first, 2);
        QCOMPARE(f.Widget().Problems().begin()->second, QString::fromStdU16String(expected[0]));

        f.Widget().clearFocus();
        QTRY_VERIFY(RedPixels(f.Picture(), GutterCell(f, 2)) > 0);
        const QImage marked = f.Picture();
        QVERIFY(RedPixels(marked, Underline(f, 2, 3)) > 3);
        QCOMPARE(RedPixels(marked, GutterCell(f, 1)), 0);
        QCOMPARE(RedPixels(marked, Underline(f, 1, 3)), 0);
        // The tooltip over the line: what "y" is not, so the message alone, exactly.
        const QPoint over(f.ColumnX(2, 0) + 1, f.RowTop(2) + 2);
        QCOMPARE(f.Widget().NameTip(over), QString::fromStdU16String(expected[0]));
        // Over a declared name on a line with a problem: the name, then the message.
        f.Widget().setFocus();
        f.Caret(2, 3);
        QTest::keyClicks(&f.Widget(), QStringLiteral(",x=2"));
        QTRY_VERIFY(f.Widget()
                        .NameTip(QPoint(f.ColumnX(2, 4) + 1, f.RowTop(2) + 2))
                        .startsWith(QStringLiteral("字节变量 30H\n")));

        // Fixed: "y" becomes "x" and the mark goes.
        f.Caret(2, 1);
        QTest::keyClick(&f.Widget(), Qt::Key_Backspace);
        QTest::keyClicks(&f.Widget(), QStringLiteral("x"));
        QTRY_VERIFY_WITH_TIMEOUT(f.Widget().Problems().empty(), 5000);
        f.Widget().clearFocus();
        QTRY_COMPARE(RedPixels(f.Picture(), GutterCell(f, 2)), 0);
        QCOMPARE(RedPixels(f.Picture(), Underline(f, 2, 7)), 0);
        QCOMPARE(f.Widget().NameTip(over), QStringLiteral("字节变量 30H"));  // no message
    }

    void unclosedStructureIsMarkedOnTheLastLine() {
        WidgetFixture f;
        f.Open({u"{", u"A=1", u"; end"});
        QTRY_VERIFY_WITH_TIMEOUT(!f.Widget().Problems().empty(), 5000);
        QCOMPARE(f.Widget().Problems().size(), std::size_t{1});
        QCOMPARE(f.Widget().Problems().begin()->first, 2);
        QCOMPARE(f.Widget().Problems().begin()->second,
                 QString::fromStdU16String(CompilerProblems(f.Lines()).at(0)));
    }

    void switchedOffThereAreNoMarks() {
        WidgetFixture f;
        f.Open({u"zz=1"});
        QTRY_VERIFY_WITH_TIMEOUT(!f.Widget().Problems().empty(), 5000);
        f.Widget().SetLiveChecks(false);
        QVERIFY(f.Widget().Problems().empty());
        f.Caret(0, 4);
        f.Model().TypeText(u"+y");
        QTest::qWait(2 * qel::EditorWidget::kSymbolScanDelayMs);
        QVERIFY(f.Widget().Problems().empty());
        f.Widget().SetLiveChecks(true);
        QTRY_VERIFY_WITH_TIMEOUT(!f.Widget().Problems().empty(), 5000);
    }

    // A check that was overtaken by an edit is dropped: the marks always belong to the
    // text on screen.
    void outdatedResultsAreDropped() {
        WidgetFixture f;
        f.Open({u"A=1"});
        QTRY_VERIFY(f.Widget().ChecksApplied() >= 1);
        const int before = f.Widget().ChecksApplied();
        f.Caret(0, 3);
        f.Model().TypeText(u"+");
        f.Widget().ScanSymbols();  // a check of "A=1+"
        const int started = f.Widget().ChecksStarted();
        f.Model().TypeText(u"zz");  // changed before that check can come back
        QTest::qWait(100);
        QCOMPARE(f.Widget().ChecksApplied(), before);
        QVERIFY(f.Widget().Problems().empty());
        QTRY_VERIFY_WITH_TIMEOUT(!f.Widget().Problems().empty(), 5000);
        QCOMPARE(f.Widget().ChecksApplied(), before + 1);
        QCOMPARE(f.Widget().ChecksStarted(), started + 1);
    }

    // Moving the caret or scrolling repaints but changes no text: nothing is compiled
    // again. An edit is checked once, and so is a change taken back to checked text
    // (the marks of the text in between must go).
    void onlyChangedTextIsCheckedAgain() {
        WidgetFixture f;
        std::vector<std::u16string> lines(200, u"A=1");
        f.Open(lines);
        QTRY_VERIFY(f.Widget().ChecksApplied() >= 1);
        QTest::qWait(2 * qel::EditorWidget::kSymbolScanDelayMs);
        const int started = f.Widget().ChecksStarted();
        f.Caret(0, 0);
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_PageDown, Qt::Key_End}) {
            QTest::keyClick(&f.Widget(), key);
        }
        QTest::keyClick(&f.Widget(), Qt::Key_Home, Qt::ControlModifier);
        QTest::qWait(2 * qel::EditorWidget::kSymbolScanDelayMs);
        QCOMPARE(f.Widget().ChecksStarted(), started);

        QTest::keyClicks(&f.Widget(), QStringLiteral("zz"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.Widget().Problems().empty(), 5000);
        QCOMPARE(f.Widget().ChecksStarted(), started + 1);
        QTest::keyClick(&f.Widget(), Qt::Key_Backspace);
        QTest::keyClick(&f.Widget(), Qt::Key_Backspace);
        QTRY_VERIFY_WITH_TIMEOUT(f.Widget().Problems().empty(), 5000);
        QCOMPARE(f.Widget().ChecksStarted(), started + 2);
    }
};

QTEST_MAIN(EditorWidgetLiveCheckTest)
#include "editor_widget_live_check_test.moc"
