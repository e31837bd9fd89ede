/*
 * Builds and runs the main editor window: a left panel with find/replace, go-to-line and a message
 * list, a draggable splitter bar, and the text editor to its right, all placed in twip-based
 * coordinates. The menus, panel buttons and event filter turn user actions into calls on the
 * editor model, the file layer (load, save, compile) and the search routines. Form1 also acts as
 * the view those search routines drive, through the caret, selection and list methods at the end.
 * Unsaved-change state comes from the model's undo history plus edits_outlived_history_; every
 * command that would drop the text asks through PromptToSave first.
 */
#include "app/form1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>

#include "app/about_window.h"
#include "app/file_type.h"
#include "compiler/driver.h"
#include "compiler/output.h"
#include "editor/editor.h"
#include "editor/qt/editor_widget.h"
#include "settings/options_window.h"

namespace qel::app {

namespace {

// The window was designed in twips; 15 twips make one pixel at 96 dots per inch.
constexpr int Tw(int twips) {
    // Adding 7 before the integer division rounds to the nearest pixel instead of down: Tw(35) =
    // 42 / 15 = 2, Tw(8415) = 8422 / 15 = 561.
    return (twips + 7) / 15;
}

// Builds the QString from the view's data pointer and length, so the view needs no terminating
// zero.
QString QStr(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// encodeName gives the path in the local 8-bit file-name encoding, so non-ASCII names reach
// std::filesystem as the bytes the OS expects.
std::filesystem::path FsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Built once on first use and shared, so comparisons against current_file_ use the same text every
// time.
const QString& Untitled() {
    static const QString name = QString::fromUtf16(kUntitledFile);
    return name;
}

// Several families are listed so that a system lacking the first still picks a CJK serif face from
// the rest.
QFont SongFont(qreal points) {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN")});
    font.setPointSizeF(points);
    return font;
}

// The client area: draws the three lines that frame the panel and the editor.
class ClientArea : public QWidget {
  public:
    // splitter_left is called at every paint, so the vertical line follows the splitter while it
    // is being dragged.
    ClientArea(QWidget* parent, std::function<int()> splitter_left)
        : QWidget(parent), splitter_left_(std::move(splitter_left)) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(Qt::black);
        painter.drawLine(0, 0, width(), 0);
        painter.setPen(QColor(230, 230, 230));
        // The grey line sits Tw(35) = 2 px down, the same top the splitter is given in
        // LayoutControls.
        painter.drawLine(0, Tw(35), width(), Tw(35));
        painter.setPen(Qt::white);
        // The white line is drawn Tw(14) = 1 px left of the splitter's current x, from Tw(40) down
        // to the bottom.
        const int x = splitter_left_() - Tw(14);
        painter.drawLine(x, Tw(40), x, height());
    }

  private:
    std::function<int()> splitter_left_;
};

}  // namespace

// The caption always ends with the full current file name, the untitled name included.
QString WindowCaption(const QString& current_file) {
    return QStringLiteral(" QEL编译器6  ") + QStr(kProductCredit) + QStringLiteral("  打开文件  ") +
           current_file;
}

// Only the first argument is considered; an empty list, an empty name, a missing file or a
// directory all give no document.
std::optional<QString> CommandLineDocument(const QStringList& arguments) {
    if (arguments.isEmpty()) return std::nullopt;
    QString path = arguments.front();
    // A shell that passes the quotes along ("\"demo.QEL\"") still names the file.
    if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"')) {
        // Example: "\"demo.QEL\"" (size 10) becomes mid(1, 8) = "demo.QEL".
        path = path.mid(1, path.size() - 2);
    }
    if (path.isEmpty()) return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return std::nullopt;
    // An absolute path stays as it is; a relative one is taken from the working directory.
    if (info.isAbsolute()) return path;
    // Example: with working directory /home/u and "src/../demo.QEL", absoluteFilePath gives
    // /home/u/src/../demo.QEL and cleanPath folds it to /home/u/demo.QEL.
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// Order matters: the client area exists before BuildPanel parents the panel to it, and the editor
// is created after the panel, so LayoutControls at the end finds every control it sizes.
Form1::Form1(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowIcon(ProgramIcon());
    resize(Tw(8415), Tw(5265));
    current_file_ = Untitled();

    client_ = new ClientArea(this, [this] { return SplitterLeft(); });
    client_->setObjectName(QStringLiteral("Form1Client"));
    setCentralWidget(client_);

    BuildPanel(client_);

    // The editor is bound to document_, the same lines LoadFile fills and SaveFile writes.
    editor_ = new EditorWidget(document_, client_);
    editor_->setObjectName(QStringLiteral("编辑器"));
    // The editor reports the caret's line number, and the go-to box mirrors it.
    connect(editor_, &EditorWidget::LineNumberShown, this,
            [this](int number) { goto_box_->setText(QString::number(number)); });
    connect(editor_, &EditorWidget::PopupMenuRequested, this,
            [this](const QPoint& at) { popup_menu_->popup(at); });

    BuildMenus();
    SetCaption();
    LayoutControls();
}

Form1::~Form1() {
    // The editor refers to document_, which is gone before QWidget deletes the children.
    delete editor_;
    // Clearing the pointer makes IsModified and LayoutControls see no editor if they run during
    // the rest of teardown.
    editor_ = nullptr;
}

qel::Editor& Form1::Model() const {
    return editor_->Model();
}

// Every control is given fixed twip geometry here; LayoutControls later changes only widths, the
// message frame's height and the second check box's x.
void Form1::BuildPanel(QWidget* client) {
    find_frame_ = new QGroupBox(QStringLiteral("查找与替换"), client);
    find_frame_->setObjectName(QStringLiteral("查找框架"));
    find_frame_->setGeometry(Tw(80), Tw(120), Tw(2775), Tw(1575));

    find_button_ = new QPushButton(QStringLiteral("查找"), find_frame_);
    find_button_->setObjectName(QStringLiteral("查找按钮"));
    find_button_->setToolTip(QStringLiteral("右击替换"));
    find_button_->setGeometry(Tw(120), Tw(240), Tw(615), Tw(375));

    find_box_ = new QLineEdit(find_frame_);
    find_box_->setObjectName(QStringLiteral("查找框"));
    find_box_->setToolTip(QStringLiteral("输入查找的文本"));
    find_box_->setGeometry(Tw(840), Tw(277), Tw(1815), Tw(300));

    replace_button_ = new QPushButton(QStringLiteral("替换"), find_frame_);
    replace_button_->setObjectName(QStringLiteral("替换按钮"));
    replace_button_->setToolTip(QStringLiteral("右击查找"));
    replace_button_->setGeometry(Tw(120), Tw(720), Tw(615), Tw(375));

    replace_box_ = new QLineEdit(find_frame_);
    replace_box_->setObjectName(QStringLiteral("替换框"));
    replace_box_->setToolTip(QStringLiteral("输入替换的文本"));
    replace_box_->setGeometry(Tw(840), Tw(757), Tw(1815), Tw(300));

    match_case_ = new QCheckBox(QStringLiteral("区分大小写"), find_frame_);
    match_case_->setObjectName(QStringLiteral("区分大小写"));
    match_case_->setToolTip(QStringLiteral("选择区分大小写"));
    whole_word_ = new QCheckBox(QStringLiteral("全词匹配"), find_frame_);
    whole_word_->setObjectName(QStringLiteral("全词匹配"));
    whole_word_->setToolTip(QStringLiteral("选择全词匹配"));
    // Check boxes need the height their style draws them in.
    const int check_height = std::max(Tw(180), match_case_->sizeHint().height());
    const int check_top = Tw(1200) - (check_height - Tw(180)) / 2;
    match_case_->setGeometry(Tw(120), check_top, Tw(1335), check_height);
    whole_word_->setGeometry(Tw(1440), check_top, Tw(1095), check_height);

    goto_frame_ = new QGroupBox(QStringLiteral("跳行"), client);
    goto_frame_->setObjectName(QStringLiteral("跳行框架"));
    goto_frame_->setGeometry(Tw(80), Tw(1800), Tw(2775), Tw(735));

    goto_button_ = new QPushButton(QStringLiteral("跳行"), goto_frame_);
    goto_button_->setObjectName(QStringLiteral("跳行按钮"));
    goto_button_->setToolTip(QStringLiteral("快速跳到行"));
    goto_button_->setGeometry(Tw(120), Tw(240), Tw(615), Tw(375));

    goto_box_ = new QLineEdit(QStringLiteral("1"), goto_frame_);
    goto_box_->setObjectName(QStringLiteral("跳行框"));
    goto_box_->setToolTip(QStringLiteral("输入跳到的行号"));
    goto_box_->setFont(SongFont(10.5));
    goto_box_->setGeometry(Tw(840), Tw(240), Tw(1815), Tw(375));

    message_frame_ = new QGroupBox(QStringLiteral("信息"), client);
    message_frame_->setObjectName(QStringLiteral("信息框架"));
    message_frame_->setGeometry(Tw(80), Tw(2640), Tw(2775), Tw(2055));

    message_list_ = new QListWidget(message_frame_);
    message_list_->setObjectName(QStringLiteral("信息框"));
    message_list_->setToolTip(QStringLiteral("单击项目快速跳到目标"));
    message_list_->setSelectionMode(QAbstractItemView::SingleSelection);
    message_list_->setGeometry(Tw(120), Tw(240), Tw(2535), Tw(1680));

    splitter_ = new QFrame(client);
    splitter_->setObjectName(QStringLiteral("分割条"));
    splitter_->setFrameShape(QFrame::NoFrame);
    splitter_->setCursor(Qt::SizeHorCursor);
    splitter_->setAutoFillBackground(true);
    // Only the x given here lasts; LayoutControls resets the bar's top, width and height from this
    // x.
    splitter_->setGeometry(Tw(3120), 0, Tw(135), Tw(5175));
    {
        QPalette p = splitter_->palette();
        // The bar's resting colour; the same colour is restored at the end of a drag.
        p.setColor(QPalette::Window, p.color(QPalette::Inactive, QPalette::Mid));
        splitter_->setPalette(p);
    }

    connect(find_button_, &QPushButton::clicked, this, &Form1::FindClicked);
    connect(replace_button_, &QPushButton::clicked, this, &Form1::ReplaceClicked);
    connect(goto_button_, &QPushButton::clicked, this, &Form1::GoToLine);
    // Any change of the options makes the next Find or Replace start a fresh full search instead
    // of continuing.
    connect(match_case_, &QCheckBox::clicked, this, [this] { search_state_.SearchChanged = true; });
    connect(whole_word_, &QCheckBox::clicked, this, [this] { search_state_.SearchChanged = true; });
    // Text that arrives without a key press (input method, paste from the box's menu)
    // changes the search as well.
    connect(find_box_, &QLineEdit::textEdited, this,
            [this] { search_state_.SearchChanged = true; });
    connect(replace_box_, &QLineEdit::textEdited, this,
            [this] { search_state_.SearchChanged = true; });
    connect(message_list_, &QListWidget::currentRowChanged, this,
            [this] { OnListSelectionChanged(); });

    // The list's viewport is watched rather than the list because mouse events go to the viewport.
    for (QObject* watched :
         std::initializer_list<QObject*>{find_box_, replace_box_, goto_box_, find_button_,
                                         replace_button_, splitter_, message_list_->viewport()}) {
        watched->installEventFilter(this);
    }
}

void Form1::BuildMenus() {
    // Takes any callable as slot and returns the action, so menu items and popup items are built
    // the same way.
    auto add = [this](QMenu* menu, const QString& text, auto slot) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // Shortcut keys are shown after a tab but not bound: the editor handles them itself,
    // so each key press acts once.
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    file->setObjectName(QStringLiteral("文件菜单"));
    // Each file command runs its own save prompt (except Save and Save As), so no entry can drop
    // unsaved text without asking.
    add(file, QStringLiteral("新建(&N)"), [this] { NewFile(); });
    add(file, QStringLiteral("打开(&O)..."), [this] { OpenFile(); });
    add(file, QStringLiteral("保存(&S)"), [this] { Save(); });
    add(file, QStringLiteral("另存为(&A)..."), [this] { SaveAs(); });
    file->addSeparator();
    add(file, QStringLiteral("退出(&X)"), [this] { close(); });

    QMenu* edit = menuBar()->addMenu(QStringLiteral("编辑(&E)"));
    edit->setObjectName(QStringLiteral("编辑菜单"));
    add(edit, QStringLiteral("撤销(&U)\tAlt+Backspace"), [this] { Model().Undo(); });
    edit->addSeparator();
    add(edit, QStringLiteral("复制(&C)\tCtrl+Insert"), [this] { Model().CopySelection(); });
    // The selection is deleted first so pasted text takes its place.
    add(edit, QStringLiteral("粘贴(&P)\tShift+Insert"), [this] {
        Model().DeleteSelection();
        Model().PasteText();
    });
    add(edit, QStringLiteral("剪切(&T)\tShift+Delete"), [this] {
        // Without a selection nothing is copied, so the clipboard keeps its old text.
        if (Model().SelectionActive == 0) return;
        Model().CopySelection();
        Model().DeleteSelection();
    });
    add(edit, QStringLiteral("删除(&D)\tDelete"), [this] { Model().DeleteForward(); });
    edit->addSeparator();
    add(edit, QStringLiteral("全选(&A)"), [this] { Model().SelectAll(); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("查看(&V)"));
    view->setObjectName(QStringLiteral("查看菜单"));
    add(view, QStringLiteral("查找(&F)"), [this] { find_box_->setFocus(); });
    add(view, QStringLiteral("替换(&E)"), [this] { replace_box_->setFocus(); });
    view->addSeparator();
    add(view, QStringLiteral("跳行(&G)"), [this] { goto_box_->setFocus(); });

    QMenu* tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    tools->setObjectName(QStringLiteral("工具菜单"));
    add(tools, QStringLiteral("删除行尾空白"), [this] { Model().TrimTrailingBlanks(); });
    tools->addSeparator();
    add(tools, QStringLiteral("转换成大写"), [this] { Model().UpperCaseAll(); });
    add(tools, QStringLiteral("转换成小写"), [this] { Model().LowerCaseAll(); });
    tools->addSeparator();
    add(tools, QStringLiteral("制表符转空格"), [this] { Model().TabsToSpaces(); });
    add(tools, QStringLiteral("空格转制表符"), [this] { Model().SpacesToTabs(); });
    add(tools, QStringLiteral("首空格转制表符"), [this] { Model().LeadingSpaceToTab(); });
    tools->addSeparator();
    add(tools, QStringLiteral("选项(&O)"), [this] { ShowOptions(); });

    // Compile and About sit on the menu bar as actions, with no drop-down menu.
    QAction* compile = menuBar()->addAction(QStringLiteral("编译(&P)"));
    compile->setObjectName(QStringLiteral("编译菜单"));
    connect(compile, &QAction::triggered, this, [this] { Compile(); });
    QAction* about = menuBar()->addAction(QStringLiteral("关于(&A)"));
    about->setObjectName(QStringLiteral("关于菜单"));
    connect(about, &QAction::triggered, this, [this] { ShowAbout(); });

    // Shown at the position the editor reports through PopupMenuRequested.
    popup_menu_ = new QMenu(this);
    popup_menu_->setObjectName(QStringLiteral("弹出菜单"));
    add(popup_menu_, QStringLiteral("打开(&O)..."), [this] { OpenFile(); });
    add(popup_menu_, QStringLiteral("编译(&P)"), [this] { Compile(); });
    add(popup_menu_, QStringLiteral("保存(&S)"), [this] { Save(); });
    add(popup_menu_, QStringLiteral("退出(&X)"), [this] { close(); });
    popup_menu_->addSeparator();
    add(popup_menu_, QStringLiteral("撤销(&U)"), [this] { Model().Undo(); });
    add(popup_menu_, QStringLiteral("查找(&F)"), [this] { find_box_->setFocus(); });
    add(popup_menu_, QStringLiteral("替换(&E)"), [this] { replace_box_->setFocus(); });
    popup_menu_->addSeparator();
    add(popup_menu_, QStringLiteral("复制(&C)"), [this] { Model().CopySelection(); });
    add(popup_menu_, QStringLiteral("粘贴(&P)"), [this] {
        Model().DeleteSelection();
        Model().PasteText();
    });
    add(popup_menu_, QStringLiteral("剪切(&T)"), [this] {
        if (Model().SelectionActive == 0) return;
        Model().CopySelection();
        Model().DeleteSelection();
    });
    add(popup_menu_, QStringLiteral("删除(&D)"), [this] { Model().DeleteForward(); });
}

// --- Start-up, caption, layout ---------------------------------------------------------

void Form1::Start(const QStringList& arguments) {
    // The file type is registered before the document is opened; its return value and failures do
    // not affect start-up.
    RegisterFileType(QCoreApplication::applicationFilePath(), run_desktop_updaters_);
    bool loaded = false;
    if (const auto path = CommandLineDocument(arguments)) {
        // A file that cannot be read shows its error from LoadFile and leaves an empty untitled
        // document.
        loaded = LoadFile(*path);
        if (loaded) current_file_ = *path;
    }
    if (!loaded) UseNewDocument();
    // Reset after document_ holds its final lines, so the editor starts from the loaded text.
    Model().ResetEditor();
    SetCaption();
    LayoutControls();
}

// New documents are written as GBK until a loaded file sets another encoding; callers reset the
// editor themselves.
void Form1::UseNewDocument() {
    current_file_ = Untitled();
    encoding_ = TextEncoding::Gbk;
    document_.Clear();
}

void Form1::SetCaption() {
    setWindowTitle(WindowCaption(current_file_));
}

int Form1::SplitterLeft() const {
    // Returns 0 while the splitter is not yet built, since the client area may ask before
    // BuildPanel has run.
    return splitter_ ? splitter_->x() : 0;
}

void Form1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    LayoutControls();
}

void Form1::LayoutControls() {
    // Does nothing until both the client area and the editor exist.
    if (!client_ || !editor_) return;
    // Each step stands on its own: one that cannot be carried out (a negative size in a
    // tiny window, moving a maximized window) is skipped.
    if (isVisible() && !isMaximized() && !isFullScreen() && screen()) {
        const QRect screen_area = screen()->geometry();
        const QRect frame = frameGeometry();
        // The window is re-centred on every layout, which includes every resize: a 561 px wide
        // frame on a 1920 px screen goes to x = (1920 - 561) / 2 = 679.
        move(screen_area.x() + (screen_area.width() - frame.width()) / 2,
             screen_area.y() + (screen_area.height() - frame.height()) / 2);
    }
    const int client_width = client_->width();
    const int client_height = client_->height();
    const int left = SplitterLeft();
    // The bar keeps its x and is given the full client height and a width of Tw(60) = 4 px.
    splitter_->setGeometry(left, Tw(35), Tw(60), client_height);

    // Frames end Tw(160) = 11 px left of the bar: with the bar at 208 the frames are 197 wide and
    // the text boxes 197 - 63 = 134.
    const int frame_width = left - Tw(160);
    if (frame_width >= 0) {
        for (QGroupBox* frame : {find_frame_, goto_frame_, message_frame_}) {
            frame->resize(frame_width, frame->height());
        }
        const int box_width = frame_width - Tw(950);
        if (box_width >= 0) {
            for (QLineEdit* box : {find_box_, replace_box_, goto_box_}) {
                box->resize(box_width, box->height());
            }
        }
        // The second check box is kept at half the frame width plus Tw(200) = 13 px, so it shifts
        // as the panel widens.
        whole_word_->move(frame_width / 2 + Tw(200), whole_word_->y());
    }
    // The message frame reaches to Tw(10) = 1 px above the client bottom; the list inside keeps
    // Tw(240) = 16 px of width and Tw(300) = 20 px of height for the frame's border and title.
    const int message_height = client_height - message_frame_->y() - Tw(10);
    if (message_height >= 0) {
        message_frame_->resize(message_frame_->width(), message_height);
    }
    const int list_width = message_frame_->width() - Tw(240);
    const int list_height = message_frame_->height() - Tw(300);
    if (list_width >= 0 && list_height >= 0) message_list_->resize(list_width, list_height);

    // The editor starts 5 px right of the bar's left edge and fills the rest of the client area,
    // less 8 px in width.
    const int editor_width = client_width - left - 8;
    if (editor_width >= 0 && client_height >= 0) {
        editor_->setGeometry(left + 5, 0, editor_width, client_height);
        editor_->viewport()->update();
    }
    client_->update();
}

// dx is the mouse x relative to the press point inside the bar; because the bar moves with the
// mouse, each call gets only the step since the last move.
void Form1::DragSplitter(int dx) {
    int left = SplitterLeft();
    if (dx > 0) {
        // Rightward moves are taken only while the bar is left of two thirds of the window width;
        // the test comes before the step, so one move can take it past that mark by up to dx.
        if (left < width() * 2 / 3) left += dx;
    } else {
        // Left without limit but not past the window's edge, where the bar could no
        // longer be grabbed.
        left = std::max(0, left + dx);
    }
    // Only the bar moves during a drag; the frames and editor follow when the button is released.
    splitter_->move(left, splitter_->y());
}

// --- Events of the panel ---------------------------------------------------------------

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the three boxes runs their commands and is consumed; other keys pass through.
    const auto type = event->type();
    if (type == QEvent::KeyPress &&
        (watched == find_box_ || watched == replace_box_ || watched == goto_box_)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == goto_box_) {
            if (enter) {
                GoToLine();
                return true;
            }
            return false;
        }
        if (enter) {
            if (watched == find_box_) {
                FindClicked();
            } else {
                ReplaceClicked();
            }
            return true;
        }
        // Any other key in the find or replace box marks the search as changed, next to the
        // textEdited connection.
        search_state_.SearchChanged = true;
        return false;
    }
    if (type == QEvent::MouseButtonPress &&
        (watched == find_button_ || watched == replace_button_)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            // "右击替换" / "右击查找": the right button runs the other button's action.
            if (watched == find_button_) {
                ReplaceClicked();
            } else {
                FindClicked();
            }
            return true;
        }
        return false;
    }
    if (watched == splitter_) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            // Raised so the bar stays visible while dragged across the editor.
            splitter_->raise();
            splitter_dragging_ = true;
            // Stored in the bar's own coordinates; see DragSplitter.
            drag_start_x_ = mouse->position().toPoint().x();
            QPalette p = splitter_->palette();
            p.setColor(QPalette::Window, QColor(128, 128, 128));
            splitter_->setPalette(p);
            return true;
        }
        if (type == QEvent::MouseMove && splitter_dragging_) {
            DragSplitter(mouse->position().toPoint().x() - drag_start_x_);
            // Repaints the client area so the white line follows the bar.
            client_->update();
            return true;
        }
        if (type == QEvent::MouseButtonRelease && splitter_dragging_) {
            splitter_dragging_ = false;
            QPalette p = splitter_->palette();
            p.setColor(QPalette::Window, p.color(QPalette::Inactive, QPalette::Mid));
            splitter_->setPalette(p);
            // The full layout is done once on release, not at every move.
            LayoutControls();
            return true;
        }
        return false;
    }
    if (watched == message_list_->viewport() && type == QEvent::MouseButtonRelease) {
        // Let the list finish its own handling of the click first.
        const bool handled = QMainWindow::eventFilter(watched, event);
        // Runs after the base filter, so the list's current item reflects the click just made.
        OnListMouseReleased();
        return handled;
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- File commands ---------------------------------------------------------------------

bool Form1::IsModified() const {
    // True while the model's undo history shows changes, or when edits were made before applying
    // settings ended that history.
    return (editor_ && editor_->Model().IsModified()) || edits_outlived_history_;
}

// Returns true when the caller may go on: nothing to save, the user chose Cancel, or the save
// succeeded.
bool Form1::PromptToSave() {
    if (!IsModified()) return true;
    if (!AskSaveChanges()) return true;  // Cancel: the changes are given up
    // OK: save. When that did not happen (the file could not be written, or the name
    // dialog was cancelled) the command stops rather than throw the text away.
    const bool saved = current_file_ != Untitled() ? SaveFile(current_file_) : SaveAs();
    return saved;
}

void Form1::NewFile() {
    if (!PromptToSave()) return;
    UseNewDocument();
    Model().ResetEditor();
    edits_outlived_history_ = false;
    SetCaption();
}

void Form1::OpenFile() {
    if (!PromptToSave()) return;
    const QString path = AskFileName(QStringLiteral("打开QEL文件"), false);
    if (path.isEmpty()) return;
    // A failed load leaves document_, the file name and the editor as they were.
    if (!LoadFile(path)) return;
    current_file_ = path;
    SetCaption();
    // Reset after document_ has the new lines, so the editor shows them from the top and clean.
    Model().ResetEditor();
    edits_outlived_history_ = false;
}

bool Form1::Save() {
    return SaveFile(current_file_);
}

// Returns false when the dialog was cancelled or the write failed; only a successful write changes
// current_file_ and the caption.
bool Form1::SaveAs() {
    const QString path = AskFileName(QStringLiteral("另存为QEL文件"), true);
    if (path.isEmpty()) return false;
    if (!SaveFile(path)) return false;
    current_file_ = path;
    SetCaption();
    return true;
}

bool Form1::LoadFile(const QString& path) {
    // Read into a separate document, so a failed read leaves document_ untouched.
    Document loaded;
    TextEncoding encoding = TextEncoding::Gbk;
    std::string error;
    if (!ReadSourceFile(FsPath(path), loaded, encoding, error)) {
        ShowError(QStringLiteral("打开文件"), QString::fromStdString(error));
        return false;
    }
    document_.SourceLines = std::move(loaded.SourceLines);
    encoding_ = encoding;
    return true;
}

bool Form1::SaveFile(const QString& path) {
    // The file holds the lines without trailing blanks and tabs; so does the editor.
    Model().TrimForSave();
    std::string error;
    if (!WriteSourceFile(FsPath(path), document_, encoding_, error)) {
        ShowError(QStringLiteral("保存文件"), QString::fromStdString(error));
        return false;
    }
    // Marked saved only after a successful write, so a failed one leaves the document modified.
    Model().MarkSaved();
    edits_outlived_history_ = false;
    return true;
}

void Form1::closeEvent(QCloseEvent* event) {
    // A Cancel in the save prompt or a failed save keeps the window open.
    if (!PromptToSave()) {
        event->ignore();
        return;
    }
    // Each extra window is closed only if it has been opened.
    if (options_window_) options_window_->close();
    if (about_window_) about_window_->close();
    event->accept();
}

// --- Dialog hooks ----------------------------------------------------------------------

QString Form1::AskFileName(const QString& title, bool for_saving) {
    // The non-native dialog is used so the filters and options below apply on every platform.
    QFileDialog dialog(this, title);
    dialog.setNameFilters({QStringLiteral("QEL文件 (*.QEL)"), QStringLiteral("所有文件 (*.*)")});
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (for_saving) {
        // A new name may be typed; no overwrite question, no extension added.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setFileMode(QFileDialog::AnyFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    // An empty string means cancelled; callers test for it.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

bool Form1::AskSaveChanges() {
    // True only when OK is chosen; OK is the default button.
    return QMessageBox::question(this, QStringLiteral("保存文件选项"),
                                 QStringLiteral("文件已修改,但尚未保存,您要保存文件吗?"),
                                 QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

void Form1::ShowMessage(const QString& title, const QString& text) {
    QMessageBox::information(this, title, text, QMessageBox::Ok);
}

void Form1::ShowError(const QString& title, const QString& text) {
    QMessageBox::warning(this, title, text, QMessageBox::Ok);
}

// --- Windows ---------------------------------------------------------------------------

void Form1::ShowOptions() {
    // Created once and reused; WA_DeleteOnClose deletes it when closed.
    if (!options_window_) {
        options_window_ = new OptionsWindow(this);
        options_window_->setAttribute(Qt::WA_DeleteOnClose);
        connect(options_window_, &OptionsWindow::SettingsApplied, this, [this] {
            // Applying the settings ends the undo history, which is also what says the
            // document has unsaved edits: remember them, or closing the window afterwards
            // would throw them away without asking.
            if (IsModified()) edits_outlived_history_ = true;
            editor_->ApplyEditorSettings();
        });
    }
    options_window_->show();
    options_window_->raise();
    options_window_->activateWindow();
}

void Form1::ShowAbout() {
    // Created once and reused like the options window.
    if (!about_window_) {
        about_window_ = new AboutWindow(this);
        about_window_->setAttribute(Qt::WA_DeleteOnClose);
    }
    about_window_->show();
    about_window_->raise();
    about_window_->activateWindow();
}

// --- Find, replace, go to line ---------------------------------------------------------

SearchOptions Form1::CurrentSearchOptions() const {
    return SearchOptions{match_case_->isChecked(), whole_word_->isChecked()};
}

// A full search runs when the text or options changed since the last search; otherwise the search
// continues to the next match.
void Form1::FindClicked() {
    const std::u16string text = find_box_->text().toStdU16String();
    if (search_state_.SearchChanged) {
        FindAll(*this, search_state_, text, CurrentSearchOptions());
    } else {
        FindNext(*this, search_state_, text, CurrentSearchOptions());
    }
}

void Form1::ReplaceClicked() {
    qel::Editor& model = Model();
    const std::u16string replacement = replace_box_->text().toStdU16String();
    // With a match selected, the replacement goes to the clipboard and is pasted over the
    // selection, replacing the match before the search moves on.
    if (model.SelectionActive != 0) {
        editor_->SetClipboardText(replacement);
        model.DeleteSelection();
        model.PasteText();
    }
    const std::u16string text = find_box_->text().toStdU16String();
    if (search_state_.SearchChanged) {
        // The replacement is put on the clipboard before a fresh search as well.
        editor_->SetClipboardText(replacement);
        FindAll(*this, search_state_, text, CurrentSearchOptions());
    } else {
        FindNext(*this, search_state_, text, CurrentSearchOptions());
    }
}

void Form1::GoToLine() {
    // The index is clamped below, so an out-of-range number still goes to the nearest line.
    const auto index = GoToLineIndex(goto_box_->text().toStdU16String());
    if (!index) return;  // no number in the box: the caret stays where it is
    qel::Editor& model = Model();
    // The caret goes to column 0 and its old line is repainted before CaretLine changes.
    model.CaretColumn = 0;
    model.RefreshCaretLine();
    model.CaretLine = std::clamp(*index, 0, std::max(0, model.LineCount() - 1));
    model.ShowCaretLine();
}

// --- Compile and the message list ------------------------------------------------------

void Form1::Compile() {
    // Save writes under the current name; if it fails the compiler is not run.
    if (!Save()) return;  // the reason was shown; nothing to compile against
    const CompileResult result = CompileFile(document_, FsPath(current_file_), encoding_);
    // The list is rebuilt from the compiler's output lines only.
    ClearList();
    search_state_.LastMessageIndex = -1;  // a new list
    for (const auto& line : result.MessageLines) AppendToList(line);
    ShowMessage(QStringLiteral("编译文件"), QStringLiteral("编译已完成!"));
}

void Form1::OnListSelectionChanged() {
    QListWidgetItem* item = message_list_->currentItem();
    const auto number =
        item ? LeadingLineNumber(item->text().toStdU16String()) : std::optional<std::int64_t>();
    if (!number) {
        FocusEditor();
        return;
    }
    qel::Editor& model = Model();
    model.CaretLine = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(*number - 1, 0, std::max(0, model.LineCount() - 1)));
    model.ShowCaretLine();
}

void Form1::OnListMouseReleased() {
    QListWidgetItem* item = message_list_->currentItem();
    const std::u16string text = item ? item->text().toStdU16String() : std::u16string();
    const auto number = LeadingLineNumber(text);
    if (!number) {
        FocusEditor();
        return;
    }
    qel::Editor& model = Model();
    model.CaretLine = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(*number - 1, 0, std::max(0, model.LineCount() - 1)));
    model.ShowCaretLine();
    // Item 0 exists here, since a current item with a line number was found above.
    const std::u16string first = message_list_->item(0)->text().toStdU16String();
    // The text to highlight is chosen from the first list line, the clicked line and the find box,
    // and marked in the caret line with the current options.
    const std::u16string what = HighlightTextFor(first, text, find_box_->text().toStdU16String());
    HighlightInLine(*this, search_state_, what, CurrentSearchOptions(),
                    message_list_->currentRow());
}

// --- SearchView ------------------------------------------------------------------------

std::int32_t Form1::CaretLine() const {
    return Model().CaretLine;
}
std::int32_t Form1::CaretColumn() const {
    return Model().CaretColumn;
}
void Form1::SetCaretColumn(std::int32_t column) {
    Model().CaretColumn = column;
}

void Form1::SelectOnCaretLine(std::int32_t start, std::int32_t end) {
    qel::Editor& model = Model();
    // The old selection's rows are repainted before its bounds are overwritten.
    model.RepaintSelectedRows();  // the old selection's rows
    model.SelectionActive = 1;
    model.SelectionStartLine = model.SelectionEndLine = model.CaretLine;
    model.SelectionStartColumn = start;
    model.SelectionEndColumn = end;
    // The caret sits at the end of the match, so the next search continues after it.
    model.CaretColumn = end;
}

void Form1::ClearSelection() {
    Model().ClearSelection();
    Model().RepaintTextArea();
}

void Form1::RefreshCaretLine() {
    Model().RefreshCaretLine();
}
void Form1::FocusEditor() {
    editor_->setFocus();
}

void Form1::SetGoToLineText(const std::u16string& text) {
    goto_box_->setText(QStr(text));
}

void Form1::ClearList() {
    // Signals are blocked so clearing or filling the list does not move the caret through
    // OnListSelectionChanged.
    const QSignalBlocker blocker(message_list_);
    message_list_->clear();
}

void Form1::AppendToList(const std::u16string& text) {
    const QSignalBlocker blocker(message_list_);
    message_list_->addItem(QStr(text));
}

std::int32_t Form1::ListCount() const {
    return message_list_->count();
}
std::int32_t Form1::SelectedListIndex() const {
    return message_list_->currentRow();
}

// A negative index leaves no row current and clears the selection.
void Form1::SelectListLine(std::int32_t index) {
    {
        const QSignalBlocker blocker(message_list_);
        message_list_->setCurrentRow(index);
        if (index < 0) message_list_->clearSelection();
    }
    // The handler runs also when the line was selected already, as a click would.
    OnListSelectionChanged();
}

}  // namespace qel::app
