// The main window's layout at the sizes people use it at: the panel's controls never overlap
// and show their whole captions, and a debug session leaves the editor half the width and
// twenty lines, every register value whole, the board in view and no dock over another.
#include <QCheckBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/debug/debug_ui.h"
#include "app/debug/machine_views.h"
#include "app/debug/virtual_board.h"
#include "app/main_window_test_support.h"
#include "editor/qt/editor_widget.h"

using namespace qel;
using namespace qel::app;
using namespace qel::app::debug;
using namespace qel::app::test;

namespace {

// The part of a widget the user sees, in the window's coordinates.
QRect Shown(const QWidget* widget, const QWidget* window) {
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// isVisible() is still true for a dock that sits behind another dock's tab. Requiring a non-empty
// visibleRegion also drops widgets that siblings cover completely, so only docks whose tab is
// raised take part in the overlap checks.
bool ReallyShown(const QWidget* widget) {
    return widget->isVisible() && !widget->visibleRegion().isEmpty();
}

// Builds the failure text from the class name, the object name and the rectangle from Shown, for
// example "QPushButton 查找按钮 (10,20 75x23)".
QString Describe(const QWidget* widget, const QWidget* window) {
    const QRect r = Shown(widget, window);
    return QStringLiteral("%1 %2 (%3,%4 %5x%6)")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName())
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

// No two of the widgets overlap; each lies inside `bounds`.
void CheckApart(const QList<QWidget*>& widgets, const QWidget* window, const QRect& bounds) {
    // Each pair is compared once because k starts after i, so n widgets give n*(n-1)/2
    // intersection tests. A list of one widget only gets the containment check. QRect::intersects
    // is false for rectangles that only touch edge to edge, so neighbours laid out flush still
    // pass.
    for (int i = 0; i < widgets.size(); ++i) {
        const QRect a = Shown(widgets[i], window);
        // contains() needs the whole rectangle inside `bounds`, so a control that sticks one pixel
        // out of its frame's contents rectangle fails here.
        QVERIFY2(bounds.contains(a), qPrintable(Describe(widgets[i], window)));
        for (int k = i + 1; k < widgets.size(); ++k) {
            QVERIFY2(!a.intersects(Shown(widgets[k], window)),
                     qPrintable(Describe(widgets[i], window) + QStringLiteral(" over ") +
                                Describe(widgets[k], window)));
        }
    }
}

// The text a control shows fits into it, measured with its own font.
void CheckTextFits(QWidget* widget) {
    QString text;
    int extra = 0;
    // Only check boxes, push buttons and labels are measured. A check box also needs room for its
    // indicator, whose width the style reports beside the caption. Line edits, lists and any other
    // widget leave `text` empty.
    if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        text = check->text();
        extra = check->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, check);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        text = button->text();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        text = label->text();
    }
    // Widgets with no caption, and widgets of the types skipped above, pass without being
    // measured.
    if (text.isEmpty()) return;
    // The ampersands are removed from a copy, because remove() changes the string it is called on
    // and the original text is still wanted for the message. The check counts only the glyphs and
    // the indicator, with no padding, so it is a lower bound on the width the control needs.
    const int needed = widget->fontMetrics().horizontalAdvance(QString(text).remove(u'&')) + extra;
    QVERIFY2(needed <= widget->width(), qPrintable(QStringLiteral("%1: \"%2\" needs %3, has %4")
                                                       .arg(widget->objectName(), text)
                                                       .arg(needed)
                                                       .arg(widget->width())));
}

}  // namespace

class MainWindowLayoutTest : public QObject {
    Q_OBJECT
  private:
    // Serves as the test home for the whole run and as the parent of each test's work directory.
    // It lives as long as the test object.
    QTemporaryDir root_;

    // A default-constructed QSize is empty, so the "maximised" row takes the first branch. Any
    // other size is applied before show(). For the maximised case, QTRY_VERIFY keeps polling until
    // the window reports the maximised state, which can arrive after showMaximized() returns.
    static void ShowAt(TestForm& form, QSize size) {
        if (size.isEmpty()) {
            form.showMaximized();
        } else {
            form.resize(size);
            form.show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (size.isEmpty()) QTRY_VERIFY(form.isMaximized());
    }

    static void StartDebuggingDemo(TestForm& form) {
        // The demo program is copied into the current work directory. QFile::copy fails when the
        // target already exists, so any earlier copy is removed first. Making the copy
        // owner-writable keeps it usable even if the source file is read-only.
        const QString path = QDir::current().filePath(QStringLiteral("demo.QEL"));
        QFile::remove(path);
        QVERIFY(QFile::copy(QStringLiteral(QEL_SOURCE_DIR "/examples/demo.QEL"), path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // The path is queued as the answer to the open dialog before OpenFile runs. One StepInto
        // is then issued, and the controller must become active and stop before the layout is
        // measured.
        form.file_answers << path;
        form.OpenFile();
        form.Debugger()->Execute(Command::StepInto);
        QTRY_VERIFY(form.Debugger()->Controller().Active());
        QTRY_VERIFY(!form.Debugger()->Controller().Running());
        // The docks have settled once the window keeps its size for a moment.
        QSize last;
        // The loop polls the size every 50 ms for at most 20 rounds, about one second, and stops
        // once two readings in a row agree. `last` starts as an invalid QSize, so the first round
        // always runs.
        for (int i = 0; i < 20 && last != form.size(); ++i) {
            last = form.size();
            QTest::qWait(50);
        }
    }

    // This is the shared data table for the layout tests. The 561x360 row is the designed size
    // that designedSizeAndOrder checks, and the empty QSize row means maximised in ShowAt.
    static void SizesData() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("default 561x360") << QSize(561, 360);
        QTest::newRow("1024x700") << QSize(1024, 700);
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("maximised") << QSize();
    }

  private slots:
    void initTestCase() {
        QVERIFY(root_.isValid());
        UseTestHome(root_);
    }
    // Every test function starts in a fresh work directory under root_. StartDebuggingDemo relies
    // on this, because it copies into QDir::current().
    void init() { EnterWorkDirectory(root_); }
    void cleanupTestCase() { LeaveTestHome(); }

    // handle(1) is the splitter handle in front of widget 1, that is, the one between the panel
    // and the editor. The frames are compared in the order findChildren yields them, so adding or
    // reordering frames changes this list.
    void designedSizeAndOrder() {
        TestForm form;
        QCOMPARE(form.size(), QSize(561, 360));
        auto* client = qobject_cast<QSplitter*>(form.centralWidget());
        QVERIFY(client);
        QCOMPARE(client->count(), 2);
        QCOMPARE(client->widget(1), form.Editor());
        QCOMPARE(client->handle(1)->objectName(), QStringLiteral("分割条"));
        auto* panel = client->widget(0);
        const QList<QGroupBox*> frames = panel->findChildren<QGroupBox*>();
        QStringList order;
        for (QGroupBox* frame : frames) order << frame->objectName();
        QCOMPARE(order, (QStringList{"查找框架", "跳行框架", "信息框架"}));
    }

    void panelControlsApart_data() { SizesData(); }
    // Within each frame, only visible direct children are checked for overlap, and they must fit
    // inside contentsRect, which excludes the frame's border and title. Every child has its
    // caption measured, hidden or not. The frames are then checked inside the panel, and the panel
    // and editor inside the central widget. centralWidget()->geometry() is already in window
    // coordinates, matching Shown(…, &form).
    void panelControlsApart() {
        QFETCH(QSize, size);
        TestForm form;
        form.Start({});
        ShowAt(form, size);
        QWidget* panel = Child<QWidget>(form, u"面板");
        QList<QWidget*> frames;
        for (const char16_t* name : {u"查找框架", u"跳行框架", u"信息框架"}) {
            auto* frame = Child<QGroupBox>(form, name);
            frames << frame;
            const QList<QWidget*> controls =
                frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            QList<QWidget*> shown;
            for (QWidget* control : controls) {
                if (control->isVisible()) shown << control;
                CheckTextFits(control);
            }
            CheckApart(shown, frame, frame->contentsRect());
        }
        CheckApart(frames, panel, panel->rect());
        CheckApart({panel, form.Editor()}, &form, form.centralWidget()->geometry());
        // A message as long as the compile's own fits in the list.
        auto* list = Child<QListWidget>(form, u"信息框");
        const QString compiled = QStringLiteral("编译用时: 0.00 秒");
        // The viewport width is used, not the widget width, so the list's frame and any scroll bar
        // do not count as room for the text.
        QVERIFY(list->fontMetrics().horizontalAdvance(compiled) <= list->viewport()->width());
    }

    // The panel keeps its width when the window grows and gives nothing up when it shrinks.
    void panelKeepsItsWidth() {
        // The panel's width is recorded at 1024x700. QTRY_COMPARE waits because the window system
        // may apply a resize only after events are processed. At 600 wide, the editor must still
        // keep at least 160 pixels beside the unchanged panel.
        TestForm form;
        ShowAt(form, QSize(1024, 700));
        const int left = form.SplitterLeft();
        form.resize(1280, 800);
        QTRY_COMPARE(form.width(), 1280);
        QCOMPARE(form.SplitterLeft(), left);
        form.resize(600, 400);
        QTRY_COMPARE(form.width(), 600);
        QCOMPARE(form.SplitterLeft(), left);
        QVERIFY(form.Editor()->width() >= 160);
    }

    void debuggerFits_data() { SizesData(); }
    void debuggerFits() {
        QFETCH(QSize, size);
        TestForm form;
        form.Start({});
        ShowAt(form, size);
        // The size is recorded after showing and before debugging starts, because opening the
        // debug docks may grow the window.
        const QSize before = form.size();
        StartDebuggingDemo(form);
        const QRect screen = form.screen()->availableGeometry();
        // Grown within the screen's free area, never shrunk.
        QVERIFY(form.width() >= before.width() && form.height() >= before.height());
        const QSize frame = form.frameGeometry().size();
        // `margins` is the window decoration, the frame minus the client size. The frame must fit
        // the screen's free area unless the window was already larger than that area before
        // debugging. For example, with 1280x770 free and a 1280x800 window that has 30 pixels of
        // frame height, the height limit is 800 + 30 = 830.
        const QSize margins = frame - form.size();
        QVERIFY2(
            frame.width() <= std::max(screen.width(), before.width() + margins.width()) &&
                frame.height() <= std::max(screen.height(), before.height() + margins.height()),
            qPrintable(QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height())));

        // The panel stays open (it holds the messages); the editor has at least half of the
        // rest.
        EditorWidget* editor = form.Editor();
        QVERIFY(form.SplitterLeft() > 0);
        // `beside_panel` counts everything right of the splitter, docks included. For example, in
        // a 1024-wide window with the splitter at 200, the editor needs at least 824 / 2 = 412
        // pixels.
        const int beside_panel = form.width() - form.SplitterLeft();
        QVERIFY2(editor->width() * 2 >= beside_panel,
                 qPrintable(QStringLiteral("editor %1 of %2 beside the panel")
                                .arg(editor->width())
                                .arg(beside_panel)));
        // Integer division counts only whole lines. For example, a 400-pixel viewport with
        // 18-pixel lines gives 22 rows.
        const int rows = editor->viewport()->height() / form.Model().LineHeight;
        QVERIFY2(rows >= 20, qPrintable(QStringLiteral("%1 rows").arg(rows)));

        // Docks, the central widget and the docks' tab bars: nothing over anything else.
        QList<QWidget*> parts{form.centralWidget()};
        for (QDockWidget* dock : form.findChildren<QDockWidget*>()) {
            if (ReallyShown(dock)) parts << dock;
        }
        // Only tab bars that are direct children of the window are gathered, so tab bars nested
        // inside a dock or the panel are not compared with the docks.
        for (QTabBar* bar : form.findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
            if (ReallyShown(bar)) parts << bar;
        }
        CheckApart(parts, &form, form.rect());

        // Every register row in view, every value whole.
        DebugUi& ui = *form.Debugger();
        ValueTable* registers = ui.Views().Registers();
        // The register table's parent must be the dock itself, otherwise the cast yields null and
        // the test stops. raise() brings its tab to the front among tabbed docks, so its visible
        // region can become non-empty.
        QDockWidget* register_dock = qobject_cast<QDockWidget*>(registers->parentWidget());
        QVERIFY(register_dock);
        register_dock->raise();
        QTRY_VERIFY(ReallyShown(registers));
        // The widest values the registers take (DPTR = FFFFH 65535, A = FFH 255, a flag 1).
        for (int r = 0; r < registers->rowCount(); ++r) {
            for (const char* widest : {"FFFFH", "FFH", "1"}) {
                // The widest candidate is tried first, and the loop stops at the first value
                // EditCell reports as accepted. Each row therefore holds the widest value it takes
                // before the cells are measured.
                if (registers->EditCell(r, 1, QString::fromLatin1(widest))) break;
            }
        }
        // The viewport's own rect and visualItemRect are both in viewport coordinates, so no
        // mapping is needed. A row scrolled below the viewport fails the containment check.
        const QRect view = registers->viewport()->rect();
        for (int r = 0; r < registers->rowCount(); ++r) {
            for (int c = 0; c < registers->columnCount(); ++c) {
                QTableWidgetItem* item = registers->item(r, c);
                QVERIFY(item);
                const QRect cell = registers->visualItemRect(item);
                QVERIFY2(view.contains(cell), qPrintable(QStringLiteral("row %1 (%2) outside")
                                                             .arg(r)
                                                             .arg(registers->item(r, 0)->text())));
                const int text = registers->fontMetrics().horizontalAdvance(item->text());
                // The 6 extra pixels leave room for the cell's inner padding, so text that would
                // touch the cell edge still fails.
                QVERIFY2(text + 6 <= cell.width(),
                         qPrintable(QStringLiteral("\"%1\" needs %2, has %3")
                                        .arg(item->text())
                                        .arg(text)
                                        .arg(cell.width())));
            }
        }
        // The board: the digit and the terminal in view.
        VirtualBoard& board = ui.Board();
        QDockWidget* board_dock = form.findChild<QDockWidget*>(QStringLiteral("虚拟硬件"));
        // The board dock is looked up by object name and raised, for the same reason as the
        // register dock, before its parts can have a visible region.
        board_dock->raise();
        for (QWidget* part :
             {static_cast<QWidget*>(board.Digit()), static_cast<QWidget*>(board.Terminal())}) {
            QTRY_VERIFY(ReallyShown(part));
            // A part counts as in view if at least three quarters of its height is visible. For
            // example, an 80-pixel terminal needs 60 visible pixels.
            QVERIFY2(part->visibleRegion().boundingRect().height() >= part->height() * 3 / 4,
                     qPrintable(Describe(part, &form)));
        }
    }
};

QTEST_MAIN(MainWindowLayoutTest)
#include "main_window_layout_test.moc"
