// The code column: after a successful check each line with code shows its address, its
// bytes and its machine cycles between the line numbers and the text; the text, the caret
// and the mouse move right by the column's width while it is shown.
#include <QtTest>

#include "widget_fixture.h"

using qeltest::WidgetFixture;

class EditorWidgetCodeColumnTest : public QObject {
    Q_OBJECT

  private slots:
    void linesShowAddressBytesAndCycles() {
        WidgetFixture f;
        f.Open({u"$30H:n", u"start: n=#5, +n", u"{ <, }", u""});
        QTRY_VERIFY(f.Widget().ChecksApplied() >= 1);
        QCOMPARE(f.Widget().CodeColumnText(0), QString());  // a declaration: no code
        // MOV 30H,#5 (2 cycles) and INC 30H (1).
        const QString line = f.Widget().CodeColumnText(1);
        QVERIFY2(line.startsWith(QStringLiteral("0000 75 30 05 05 30")), qPrintable(line));
        QVERIFY2(line.endsWith(QStringLiteral(" 3")), qPrintable(line));
        QVERIFY2(f.Widget().CodeColumnText(2).startsWith(QStringLiteral("0005 ")),
                 qPrintable(f.Widget().CodeColumnText(2)));
        QCOMPARE(f.Widget().CodeColumnText(99), QString());

        // A failed check keeps the last good figures.
        f.Caret(3, 0);
        QTest::keyClicks(&f.Widget(), QStringLiteral("y=1"));
        QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(f.Widget().Problems().size()), 1, 5000);
        QCOMPARE(f.Widget().CodeColumnText(1), line);
    }

    // The line of a structure's "}" shows one pass through it in braces, after the line's own
    // figure when it has code of its own.
    void closingLinesShowOnePassThroughTheStructure() {
        WidgetFixture f;
        f.Open({u"$30H:n", u"{ +n", u"  { +n, < }", u"  >", u"}", u"{ +n, <", u"}",
                u"{ ?P1.1=1>, +n, < }", u"{ }"});
        QTRY_VERIFY(f.Widget().ChecksApplied() >= 1);
        const auto text = [&](int line) { return f.Widget().CodeColumnText(line); };
        // The inner loop never ends: no pass of the outer one completes.
        QVERIFY2(text(4).trimmed() == QStringLiteral("{-}"), qPrintable(text(4)));
        // The inner loop's own line: INC (1) and LJMP (2), a pass of 3 back to its begin.
        QVERIFY2(text(2).endsWith(QStringLiteral(" 3 {3}")), qPrintable(text(2)));
        // A line without code: only the pass, where the cycles go.
        QVERIFY2(text(6).trimmed() == QStringLiteral("{3}"), qPrintable(text(6)));
        QCOMPARE(text(6).size(), text(5).size());
        // Code and a structure on one line: JB (2) to the end, or INC (1) and LJMP (2) too.
        QVERIFY2(text(7).endsWith(QStringLiteral(" 2-5 {2-5}")), qPrintable(text(7)));
        QVERIFY2(text(8).trimmed() == QStringLiteral("{0}"), qPrintable(text(8)));
        QCOMPARE(text(3).contains(u'{'), false);  // a break: code, no structure closes
    }

    // Hovering the column says what its figures are, the pass in braces above all.
    void theColumnExplainsItsFiguresInATooltip() {
        WidgetFixture f;
        f.Open({u"$30H:n", u"{ +n, <", u"}", u"{ ?P1.1=1>, +n, < }"});
        QTRY_VERIFY(f.Widget().ChecksApplied() >= 1);
        const int cw = f.Model().CharWidth;
        auto tip = [&](int line, int cell) {
            return f.Widget().CodeColumnTip(QPoint(8 * cw + cell * cw + 1, f.RowTop(line) + 2));
        };
        QCOMPARE(tip(2, 30), QString());  // the column is not shown
        f.Widget().SetCodeColumnShown(true);
        const QString pass = tip(2, 30);
        QVERIFY2(pass.startsWith(QStringLiteral("{3}: ")), qPrintable(pass));
        QVERIFY2(pass.contains(QStringLiteral("走一遍的机器周期")), qPrintable(pass));
        const QString both = tip(3, 2);
        QVERIFY2(both.contains(QStringLiteral("地址 0005H")), qPrintable(both));
        QVERIFY2(both.contains(QStringLiteral("这一行的机器周期: 2-5")), qPrintable(both));
        QVERIFY2(both.contains(QStringLiteral("{2-5}: ")), qPrintable(both));
        QCOMPARE(tip(0, 2), QString());  // a declaration: nothing shown, nothing to say
        // Off the column: the text's own tips.
        QCOMPARE(f.Widget().CodeColumnTip(QPoint(f.ColumnX(1, 1) + 1, f.RowTop(1) + 2)), QString());
    }

    void showingTheColumnMovesTheTextRight() {
        WidgetFixture f;
        f.Open({u"$30H:n", u"start: n=#5, +n", u"{ <, }"});
        QTRY_VERIFY(f.Widget().ChecksApplied() >= 1);
        QVERIFY(!f.Widget().CodeColumnShown());
        const int before = f.ColumnX(1, 2);
        const int cw = f.Model().CharWidth;
        f.Widget().SetCodeColumnShown(true);
        QVERIFY(f.Widget().CodeColumnShown());
        const int after = f.ColumnX(1, 2);
        QVERIFY(after - before >= 20 * cw);
        QCOMPARE(after - before, f.Model().CodeColumnCells * cw);
        // The mouse finds the characters where they are now drawn, and none in the column.
        const std::optional<qel::EditorWidget::TextPosition> at =
            f.Widget().PositionAt(QPoint(after + 1, f.RowTop(1) + 2));
        QVERIFY(at.has_value());
        QCOMPARE(at->Line, 1);
        QCOMPARE(at->Column, 2);
        QVERIFY(!f.Widget().PositionAt(QPoint(before + 1, f.RowTop(1) + 2)).has_value());
        // The column paints something other than the background where line 1's code is.
        const QImage picture = f.Picture();
        const QRect cell(8 * cw, f.RowTop(1), 20 * cw, f.Model().LineHeight);
        const QRgb back = picture.pixel(cell.right(), cell.top());
        int ink = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) ink += picture.pixel(x, y) != back;
        QVERIFY(ink > 10);

        f.Widget().SetCodeColumnShown(false);
        QCOMPARE(f.ColumnX(1, 2), before);
    }
};

QTEST_MAIN(EditorWidgetCodeColumnTest)
#include "editor_widget_code_column_test.moc"
