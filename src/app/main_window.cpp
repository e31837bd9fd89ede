#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

#include "app/about_window.h"
#include "app/debug/debug_ui.h"
#include "app/file_type.h"
#include "app/main_window_helpers.h"
#include "app/main_window_widgets.h"
#include "compiler/output.h"
#include "editor/editor.h"
#include "editor/qt/editor_widget.h"
#include "settings/debug_settings.h"
#include "settings/options_window.h"
#include "settings/settings_store.h"

namespace qel::app {

namespace {

// The editor keeps at least this width beside the panel, and the window cannot be made
// smaller than the panel's controls and such an editor need.
constexpr int kMinEditorWidth = 160;
constexpr int kMinWindowWidth = 480;
constexpr int kMinWindowHeight = 360;

// The window's size as designed (8415 x 5265 twips) and the panel's width beside the editor
// (the splitter's left edge, 3120 twips).
constexpr int kDefaultWidth = 561;
constexpr int kDefaultHeight = 360;
constexpr int kDefaultPanelWidth = 208;
// The splitter bar between the panel and the editor.
constexpr int kSplitterWidth = 5;

}  // namespace

QString WindowCaption(const QString& current_file) {
    return QStringLiteral(" QEL编译器6  ") + QStr(kProductCredit) + QStringLiteral("  打开文件  ") +
           current_file;
}

std::optional<QString> CommandLineDocument(const QStringList& arguments) {
    if (arguments.isEmpty()) return std::nullopt;
    QString path = arguments.front();
    // A shell that passes the quotes along ("\"demo.QEL\"") still names the file.
    if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"')) {
        path = path.mid(1, path.size() - 2);
    }
    if (path.isEmpty()) return std::nullopt;
    const QFileInfo info(path);
    if (info.isDir()) return std::nullopt;
    // An absolute path stays as it is; a relative one is taken from the working directory.
    if (info.isAbsolute()) return path;
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowIcon(ProgramIcon());
    resize(kDefaultWidth, kDefaultHeight);
    setMinimumSize(kMinWindowWidth, kMinWindowHeight);
    current_file_ = Untitled();

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("Form1Client"));
    splitter_->setHandleWidth(kSplitterWidth);
    setCentralWidget(splitter_);
    panel_ = BuildPanel();
    splitter_->addWidget(panel_);

    editor_ = new EditorWidget(document_, splitter_);
    editor_->setObjectName(QStringLiteral("编辑器"));
    editor_->setMinimumWidth(kMinEditorWidth);
    splitter_->addWidget(editor_);
    // A wider or narrower window changes the editor; the panel keeps its width.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setCollapsible(1, false);
    splitter_->handle(1)->setObjectName(QStringLiteral("分割条"));
    splitter_->setSizes({kDefaultPanelWidth, kDefaultWidth});
    connect(editor_, &EditorWidget::LineNumberShown, this,
            [this](int number) { goto_box_->setText(QString::number(number)); });
    connect(editor_, &EditorWidget::UsesRequested, this, &MainWindow::ListUsesOf);
    connect(editor_, &EditorWidget::PopupMenuRequested, this,
            [this](const QPoint& at) { popup_menu_->popup(at); });

    recovery_ = new RecoveryKeeper([this] { return RecoveryState(); }, this);
    connect(recovery_, &RecoveryKeeper::WriteFailed, this,
            [this](const QString& message) { statusBar()->showMessage(message, 10000); });

    recent_files_ = ReadRecentFiles();
    BuildMenus();
    BuildStatusBar();
    debug_ui_ = new debug::DebugUi(*this);
    RefreshStatus();
    LayoutControls();
}

MainWindow::~MainWindow() {
    // The editor refers to document_, which is gone before QWidget deletes the children.
    delete editor_;
    editor_ = nullptr;
}

qel::Editor& MainWindow::Model() const {
    return editor_->Model();
}

namespace {

// A menu item; the status follows whatever the command changed.
template <typename Slot>
QAction* AddItem(MainWindow* form, QMenu* menu, const QString& text, Slot slot,
                 const QList<QKeySequence>& keys = {}) {
    QAction* action = menu->addAction(text);
    action->setShortcuts(keys);
    QObject::connect(action, &QAction::triggered, form, [form, slot] {
        slot();
        form->RefreshStatus();
    });
    return action;
}

}  // namespace

// Menu items keep the keys their captions name; the editor handles those itself when it
// has the focus (it claims them before any shortcut), so each press acts once. The common
// Ctrl keys are bound as shortcuts: the text boxes of the panel keep their own meaning of
// them, everywhere else they act on the document.
void MainWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    file->setObjectName(QStringLiteral("文件菜单"));
    AddItem(this, file, QStringLiteral("新建(&N)"), [this] { NewFile(); }, {QKeySequence::New});
    AddItem(this, file, QStringLiteral("打开(&O)..."), [this] { OpenFile(); },
            {QKeySequence::Open});
    AddItem(this, file, QStringLiteral("保存(&S)"), [this] { Save(); }, {QKeySequence::Save});
    AddItem(this, file, QStringLiteral("另存为(&A)..."), [this] { SaveAs(); });
    file->addSeparator();
    recent_menu_ = file->addMenu(QStringLiteral("最近打开的文件(&R)"));
    recent_menu_->setObjectName(QStringLiteral("最近文件菜单"));
    RefreshRecentMenu();
    file->addSeparator();
    AddItem(this, file, QStringLiteral("退出(&X)"), [this] { close(); });

    BuildEditMenu();

    QMenu* view = menuBar()->addMenu(QStringLiteral("查看(&V)"));
    view->setObjectName(QStringLiteral("查看菜单"));
    view_menu_ = view;
    // The boxes come with their text selected: typing replaces it.
    AddItem(this, view, QStringLiteral("查找(&F)"), [this] { FocusBox(find_box_); },
            {QKeySequence(Qt::CTRL | Qt::Key_F)});
    AddItem(this, view, QStringLiteral("查找下一个(&N)"), [this] { FindClicked(); },
            {QKeySequence(Qt::Key_F3)});
    AddItem(this, view, QStringLiteral("替换(&E)"), [this] { FocusBox(replace_box_); });
    view->addSeparator();
    AddItem(this, view, QStringLiteral("跳行(&G)"), [this] { FocusBox(goto_box_); },
            {QKeySequence(Qt::CTRL | Qt::Key_G)});
    // The panel dragged shut comes back from here.
    AddItem(this, view, QStringLiteral("信息(&I)"), [this] {
        ShowPanel();
        message_list_->setFocus(Qt::ShortcutFocusReason);
    });
    view->addSeparator();
    // The editor takes F12 and Shift+F12 itself while it has the focus; the items name the
    // keys and act on the name at the caret.
    AddItem(this, view, QStringLiteral("转到定义(&D)\tF12"), [this] {
        editor_->GoToDeclaration({Model().CaretLine, Model().CaretColumn});
        editor_->setFocus();
    });
    AddItem(this, view, QStringLiteral("查找所有引用(&R)\tShift+F12"),
            [this] { ListUsesOf(editor_->NameAtCaret()); });
    view->addSeparator();
    // Each line's address, bytes and cycles beside it, from the live check's compile.
    QAction* code = view->addAction(QStringLiteral("机器码与周期(&M)"));
    code->setObjectName(QStringLiteral("机器码与周期"));
    code->setCheckable(true);
    connect(code, &QAction::toggled, this, [this](bool on) {
        editor_->SetCodeColumnShown(on);
        WriteSetting(kKeyCodeColumn, on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    code->setChecked(ReadSetting(kKeyCodeColumn, QStringLiteral("0")) == QStringLiteral("1"));

    QMenu* tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    tools->setObjectName(QStringLiteral("工具菜单"));
    AddItem(this, tools, QStringLiteral("删除行尾空白"), [this] { Model().TrimTrailingBlanks(); });
    tools->addSeparator();
    // With a selection only the selection, else the whole document.
    AddItem(this, tools, QStringLiteral("转换成大写"), [this] { Model().UpperCase(); });
    AddItem(this, tools, QStringLiteral("转换成小写"), [this] { Model().LowerCase(); });
    tools->addSeparator();
    AddItem(this, tools, QStringLiteral("制表符转空格"), [this] { Model().TabsToSpaces(); });
    AddItem(this, tools, QStringLiteral("空格转制表符"), [this] { Model().SpacesToTabs(); });
    AddItem(this, tools, QStringLiteral("首空格转制表符"), [this] { Model().LeadingSpaceToTab(); });
    tools->addSeparator();
    AddItem(this, tools, QStringLiteral("选项(&O)"), [this] { ShowOptions(); });

    QAction* compile = menuBar()->addAction(QStringLiteral("编译(&P)"));
    compile->setObjectName(QStringLiteral("编译菜单"));
    compile->setShortcut(QKeySequence(Qt::Key_F7));
    connect(compile, &QAction::triggered, this, [this] { Compile(); });
    compile_action_ = compile;
    QAction* about = menuBar()->addAction(QStringLiteral("关于(&A)"));
    about->setObjectName(QStringLiteral("关于菜单"));
    connect(about, &QAction::triggered, this, [this] { ShowAbout(); });

    BuildPopupMenu();
}

void MainWindow::BuildEditMenu() {
    QMenu* edit = menuBar()->addMenu(QStringLiteral("编辑(&E)"));
    edit->setObjectName(QStringLiteral("编辑菜单"));
    AddItem(this, edit, QStringLiteral("撤销(&U)\tAlt+Backspace"), [this] { Model().Undo(); },
            {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    AddItem(this, edit, QStringLiteral("重做(&R)\tCtrl+Y"), [this] { Model().Redo(); },
            {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    edit->addSeparator();
    AddItem(this, edit, QStringLiteral("复制(&C)\tCtrl+Insert"),
            [this] { Model().CopySelection(); }, {QKeySequence(Qt::CTRL | Qt::Key_C)});
    AddItem(this, edit, QStringLiteral("粘贴(&P)\tShift+Insert"),
            [this] {
                Model().DeleteSelection();
                Model().PasteText();
            },
            {QKeySequence(Qt::CTRL | Qt::Key_V)});
    AddItem(this, edit, QStringLiteral("剪切(&T)\tShift+Delete"),
            [this] {
                if (!Model().SelectionActive) return;
                Model().CopySelection();
                Model().DeleteSelection();
            },
            {QKeySequence(Qt::CTRL | Qt::Key_X)});
    AddItem(this, edit, QStringLiteral("删除(&D)\tDelete"), [this] { Model().DeleteForward(); });
    edit->addSeparator();
    AddItem(this, edit, QStringLiteral("全选(&A)"), [this] { Model().SelectAll(); },
            {QKeySequence(Qt::CTRL | Qt::Key_A)});
    // The editor takes Alt+/ and Ctrl+Space itself; the item names the key.
    AddItem(this, edit, QStringLiteral("补全名称(&W)\tAlt+/"), [this] {
        editor_->setFocus();
        editor_->OpenCompletion();
    });
}

void MainWindow::BuildPopupMenu() {
    // The same commands as the menu bar's items of the same captions, without keys.
    popup_menu_ = new QMenu(this);
    popup_menu_->setObjectName(QStringLiteral("弹出菜单"));
    auto same_as = [this](const QString& caption) {
        for (QMenu* menu : menuBar()->findChildren<QMenu*>()) {
            for (QAction* action : menu->actions()) {
                if (action->text().section(u'\t', 0, 0) == caption) return action;
            }
        }
        for (QAction* action : menuBar()->actions()) {
            if (action->text() == caption) return action;
        }
        return static_cast<QAction*>(nullptr);
    };
    for (const char16_t* caption :
         {u"打开(&O)...", u"编译(&P)", u"保存(&S)", u"退出(&X)", u"-", u"撤销(&U)", u"查找(&F)",
          u"替换(&E)", u"-", u"复制(&C)", u"粘贴(&P)", u"剪切(&T)", u"删除(&D)"}) {
        const QString text = QString::fromUtf16(caption);
        if (text == u"-") {
            popup_menu_->addSeparator();
            continue;
        }
        QAction* target = same_as(text);
        QAction* item = popup_menu_->addAction(text);
        connect(item, &QAction::triggered, target, &QAction::trigger);
    }
}

void MainWindow::FocusBox(QLineEdit* box) {
    ShowPanel();
    box->setFocus(Qt::ShortcutFocusReason);
    box->selectAll();
}

// --- Start-up, layout, placement -------------------------------------------------------

void MainWindow::Start(const QStringList& arguments) {
    RegisterFileType(QCoreApplication::applicationFilePath(), run_desktop_updaters_);
    UseNewDocument();
    if (const auto path = CommandLineDocument(arguments)) {
        if (!QFileInfo::exists(*path)) {
            // As other editors do: an empty document under that name; saving creates it.
            current_file_ = *path;
        } else if (LoadFile(*path)) {
            current_file_ = *path;
            new_file_ = false;
            NoteRecentFile(*path);
        }
    }
    Model().ResetEditor();
    OfferRecovery();
    RefreshStatus();
    LayoutControls();
    emit DocumentReplaced();
}

int MainWindow::SplitterLeft() const {
    return splitter_->sizes().value(0);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    LayoutControls();
    // The docks of a session that made the window grow get their sizes once it has grown.
    if (pending_dock_plan_) QTimer::singleShot(0, this, &MainWindow::SizeDebugDocks);
}

void MainWindow::LayoutControls() {
    // The panel never takes more than two thirds of the window, nor less than its controls
    // need (unless it is dragged shut against the window's edge).
    panel_->setMaximumWidth(std::max(panel_->minimumSizeHint().width(), width() * 2 / 3));
}

void MainWindow::DragSplitter(int dx) {
    int left = SplitterLeft();
    if (dx > 0) {
        if (left < width() * 2 / 3) left += dx;
    } else {
        left = std::max(0, left + dx);
    }
    SetSplitterLeft(left);
}

bool MainWindow::PanelWidthFits(int left) const {
    return left > 0 && left <= std::max(panel_->minimumSizeHint().width(), width() * 2 / 3);
}

void MainWindow::ShowPanel() {
    if (SplitterLeft() >= panel_->minimumSizeHint().width()) return;
    SetSplitterLeft(std::max(kDefaultPanelWidth, panel_->minimumSizeHint().width()));
}

void MainWindow::SetSplitterLeft(int left) {
    const int total = std::max(splitter_->width(), width()) - splitter_->handleWidth();
    splitter_->setSizes({left, std::max(0, total - left)});
}

void MainWindow::ApplyPlacement(const WindowPlacement& placement) {
    QRect normal = placement.Normal;
    // A placement from a larger or a detached screen is brought back onto this one.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        normal.setWidth(std::max(kMinWindowWidth, std::min(normal.width(), area.width())));
        normal.setHeight(std::max(kMinWindowHeight, std::min(normal.height(), area.height())));
        if (!area.intersects(normal)) normal.moveCenter(area.center());
    }
    setGeometry(normal);
    // A panel left shut (or wider than this window allows) opens at its designed width:
    // the message list must not vanish for good.
    const int designed = std::max(kDefaultPanelWidth, panel_->minimumSizeHint().width());
    SetSplitterLeft(PanelWidthFits(placement.SplitterLeft) ? placement.SplitterLeft : designed);
}

void MainWindow::ShowWithSavedPlacement() {
    const auto placement = ReadWindowPlacement();
    if (!placement) {
        // The first run: maximised, and centred when restored.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect normal = geometry();
            normal.moveCenter(screen->availableGeometry().center());
            setGeometry(normal);
        }
        showMaximized();
        return;
    }
    ApplyPlacement(*placement);
    if (placement->Maximised) {
        showMaximized();
    } else {
        show();
    }
    LayoutControls();
}

void MainWindow::SavePlacement() const {
    const bool maximised = isMaximized();
    // During a session the panel's width is the one the user will have after it.
    const int panel = panel_left_before_debugging_.value_or(SplitterLeft());
    SaveWindowPlacement(
        WindowPlacement{maximised ? normalGeometry() : geometry(), maximised, panel});
}

// --- Windows ---------------------------------------------------------------------------

void MainWindow::ShowOptions() {
    if (!options_window_) {
        options_window_ = new OptionsWindow(this);
        options_window_->setAttribute(Qt::WA_DeleteOnClose);
        connect(options_window_, &OptionsWindow::SettingsApplied, this, [this] {
            editor_->ApplyEditorSettings();
            debug_ui_->ApplySettings();
        });
    }
    options_window_->show();
    options_window_->raise();
    options_window_->activateWindow();
}

void MainWindow::ShowAbout() {
    if (!about_window_) {
        about_window_ = new AboutWindow(this);
        about_window_->setAttribute(Qt::WA_DeleteOnClose);
    }
    about_window_->show();
    about_window_->raise();
    about_window_->activateWindow();
}

}  // namespace qel::app
