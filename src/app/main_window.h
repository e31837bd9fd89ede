// The main window (objectName "Form1", which settings and tests look up): menus, the side panel
// with find/replace, go-to-line and the message list 信息框, the splitter 分割条 and the editor to
// its right; the file commands with their unsaved-changes prompt, the compile command and the
// windows it opens; the status bar, the recent files and the window's placement across runs.
//
// The members are defined by concern: main_window.cpp (construction, menus, start-up, layout,
// placement), main_window_panel.cpp (find, replace, go to line, compile, the message list),
// main_window_files.cpp (file commands, prompt, recent files, dialogs), main_window_status.cpp (the
// status bar and the caption), main_window_recovery.cpp (the offer of a recovery copy).
#pragma once

#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "app/about_window.h"
#include "app/recovery.h"
#include "app/search.h"
#include "common/document.h"
#include "common/source_file.h"
#include "settings/options_window.h"
#include "settings/session_store.h"

class QAction;
class QCheckBox;
class QDockWidget;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMessageBox;
class QPushButton;
class QSplitter;
class QTableWidget;
class QTimer;

namespace qel {
class EditorWidget;
struct Editor;
}  // namespace qel

namespace qel {
struct CompileResult;
}

namespace qel::app {

namespace debug {
class DebugUi;
}
class MessageList;
class RightClickButton;

// The name of a new, untitled document: a relative name, so it lives in the working
// directory.
inline constexpr char16_t kUntitledFile[] = u"临时文件.QEL";

// " QEL编译器6  <credit>  打开文件  <path>"
QString WindowCaption(const QString& current_file);

// The document path the command line names: the first argument (surrounding double
// quotes taken off), made absolute against the working directory when relative; nothing
// when there is no argument or it names a directory. The file need not exist: the first
// save creates it.
std::optional<QString> CommandLineDocument(const QStringList& arguments);

// The answer to the unsaved-changes prompt.
enum class SaveChoice { Save, Discard, Cancel };

// The unsaved-changes prompt: 保存 (the default button), 不保存 and 取消 (also Esc).
std::unique_ptr<QMessageBox> MakeSavePrompt(QWidget* parent);
// What the user answered in a prompt made by MakeSavePrompt (closing it counts as 取消).
SaveChoice SavePromptChoice(const QMessageBox& prompt);

// A message box with room for its whole title: the window manager draws the title, so the
// box is made at least as wide as the title needs.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, int icon, const QString& title,
                                            const QString& text);
// The width a box needs to show `title` whole in its title bar.
int TitleRoom(const QWidget& box, const QString& title);

// The file dialog of open (for_saving false) and save as: the QEL filter, the proposed
// path selected; the save dialog accepts a new name and asks before overwriting a file.
std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const QString& title, bool for_saving,
                                            const QString& proposed);

// --- The debugger's docks (main_window_docks.cpp) ---------------------------------------

// Lines the editor keeps in view beside the debugger's docks.
inline constexpr int kDebugEditorRows = 20;

// The debugger's docks, as the main window places them.
struct DebugDocks {
    QDockWidget* Registers = nullptr;  // the SFR and bit views share its place as tabs
    QTableWidget* RegisterTable = nullptr;
    std::vector<QDockWidget*> WithRegisters;  // the docks that share its place
    QDockWidget* Board = nullptr;
    QWidget* BoardContent = nullptr;
    std::vector<QDockWidget*> Bottom;  // 内部RAM first, then 外部RAM, 监视, 调用堆栈
    QTableWidget* RamTable = nullptr;
};

// What the docks and the rest of the window need, in pixels.
struct DebugDockNeeds {
    int Handle = 0;             // the splitter bar
    int PanelWidth = 0;         // the panel with the splitter bar
    int PanelLeast = 0;         // the panel as narrow as its controls allow, with the bar
    int Separator = 0;          // between docks, and between docks and the editor
    int Chrome = 0;             // menu bar, tool bars and status bar
    int EditorHeight = 0;       // kDebugEditorRows lines with the editor's frame
    QSize Registers;            // the register list whole, with its title and tab bars
    QSize Board;                // the board whole, with its title bar
    int BottomLeast = 0;        // the bottom docks with three rows of memory
    int BottomMost = 0;         // with every row of memory
    int BottomBesideWidth = 0;  // memory, watch and call stack side by side
};

// Where the board goes: below the registers, beside them, or in their place as a tab.
enum class BoardPlace { Below, Beside, Tabbed };

struct DebugDockPlan {
    QSize Size;  // the window's size (grown, or as it was)
    BoardPlace Board = BoardPlace::Below;
    int RightWidth = 0;         // of the right dock area
    int PanelWidth = 0;         // the panel's (without the bar); never 0 unless it was shut
    bool BottomBeside = false;  // watch and call stack beside memory rather than tabs
    int BottomHeight = 0;
};

// The first of below, beside and tabbed that fits into room (the size the window may grow
// to), and the window size it takes: never smaller than window, and so wide that the editor
// keeps half of it.
DebugDockPlan PlanDebugDocks(const DebugDockNeeds& needs, QSize window, QSize room);
// The bottom docks' part of a plan whose size, panel and right area are chosen.
DebugDockPlan FinishPlan(const DebugDockNeeds& needs, DebugDockPlan plan);

class MainWindow : public QMainWindow, private SearchView {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up after construction: the file named by arguments (as QCoreApplication::
    // arguments() without the program), an empty document under that name when the file
    // does not exist, or a new untitled document; then the status and the caption.
    void Start(const QStringList& arguments);
    // Whether start-up refreshes the desktop's MIME and application caches after it
    // (re)wrote the file-type registration; tests turn it off.
    void SetRunDesktopUpdaters(bool run) { run_desktop_updaters_ = run; }

    // --- The commands --------------------------------------------------------------------
    void NewFile();
    void OpenFile();
    // 保存: writes the document to CurrentFile; an untitled document is saved as (Save As).
    bool Save();
    bool SaveAs();
    // Opens a file of the recent list; one that is gone is taken off the list.
    void OpenRecent(const QString& path);
    // Saves first (an untitled document through Save As); a cancelled save compiles nothing.
    void Compile();
    // The compile command without its closing message: saves, compiles, fills the message
    // list. False when the document could not be saved (nothing was compiled).
    bool CompileToList(CompileResult& result);
    void ShowOptions();
    void ShowAbout();
    void FindClicked();
    // Lists every use of a declared name in the message list (Shift+F12).
    void ListUsesOf(const QString& name);
    void ReplaceClicked();
    // 全部替换: every occurrence of the find box's text (with the case and whole-word
    // options) in the whole document; the count goes to the message list.
    void ReplaceAllClicked();
    void GoToLine();

    // 打开文件: loads path into the document. On failure the document is unchanged and
    // the reason is shown.
    bool LoadFile(const QString& path);
    // 保存文件: removes trailing blanks and tabs (one undo step), then writes the document
    // to path; on success the document counts as saved. On failure the old file stays as
    // it was, the text stays modified and the reason is shown.
    bool SaveFile(const QString& path);

    QString CurrentFile() const { return current_file_; }
    bool IsUntitled() const;
    // The document has not been written to CurrentFile yet (untitled, or a path from the
    // command line that does not exist).
    bool IsNewFile() const { return new_file_; }
    TextEncoding CurrentEncoding() const { return encoding_; }
    bool IsModified() const;
    QStringList RecentFiles() const { return recent_files_; }
    QMenu* RecentMenu() const { return recent_menu_; }
    RecoveryKeeper* Recovery() const { return recovery_; }
    Document& SourceDocument() { return document_; }
    EditorWidget* Editor() const { return editor_; }
    qel::Editor& Model() const;
    const SearchState& Search() const { return search_state_; }
    QMenu* PopupMenu() const { return popup_menu_; }
    // 查看, where the debugger lists its views, and 编译, which the debugger's menu follows.
    QMenu* ViewMenu() const { return view_menu_; }
    QAction* CompileAction() const { return compile_action_; }
    OptionsWindow* Options() const { return options_window_; }
    AboutWindow* About() const { return about_window_; }
    debug::DebugUi* Debugger() const { return debug_ui_; }
    int SplitterLeft() const;
    // Moves the splitter as a drag by dx pixels would (right only while its left edge is
    // left of two thirds of the window width).
    void DragSplitter(int dx);
    // The limits of the panel's width, run on every resize.
    void LayoutControls();
    // Opens the panel (find, go to line, messages) at its designed width when it is shut or
    // narrower than its controls.
    void ShowPanel();

    // Notes the editing layout (docks, tool bars, window size) before a session changes it.
    void BeginDebugLayout();
    // Places the debugger's docks for a session that starts: see PlanDebugDocks.
    void FitDebugDocks(const DebugDocks& docks);
    // After the session: the window returns to the editing layout noted when it began, the
    // panel to its width.
    void EndDebugLayout();

    // The placement saved by the last run (or a centred window on the first run), shown
    // maximised when it was left so.
    void ShowWithSavedPlacement();
    void SavePlacement() const;

    // Status bar and caption after the caret, the text or the file changed.
    void RefreshStatus();
    QString PositionText() const;
    QString EncodingText() const;
    // The machine cycles of the selected lines and their time at the debugging crystal;
    // empty without a selection or a compiled program.
    QString SelectionCyclesText() const;

  signals:
    // Another document took the editor (new, open, start-up): what belonged to the last
    // one, such as its debugging session and its breakpoints, goes with it.
    void DocumentReplaced();
    // The document was saved under another name.
    void DocumentRenamed();

  protected:
    // Dialogs and message boxes, overridable so that tests answer them without blocking.
    // The file dialog: the chosen path, or empty when cancelled. `proposed` is the path
    // the dialog starts with.
    virtual QString AskFileName(const QString& title, bool for_saving, const QString& proposed);
    virtual SaveChoice AskSaveChanges();
    virtual void ShowMessage(const QString& title, const QString& text);
    virtual void ShowError(const QString& title, const QString& text);
    // The offer of a recovery copy of `document` (empty: untitled) written at time_ms.
    virtual RestoreChoice AskRestore(const QString& document, qint64 time_ms);

    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void BuildMenus();
    void BuildEditMenu();
    void BuildPopupMenu();
    QWidget* BuildPanel();
    void ConnectPanel();
    void BuildStatusBar();
    void FocusBox(QLineEdit* box);
    void SetCaption();
    // The unsaved-changes prompt of new, open, opening a recent file and closing; false
    // when the command must stop: 取消, or 保存 and the document was not saved.
    bool PromptToSave();
    void UseNewDocument();
    // Loads path as the document (caption, editor, recent list); false when it failed.
    bool OpenDocument(const QString& path);
    void NoteRecentFile(const QString& path);
    // Recovery copies (main_window_recovery.cpp): the document as the keeper writes it and
    // the offer of a copy after start-up or open.
    RecoverySnapshot RecoveryState() const;
    void OfferRecovery();
    void RestoreText(const std::u16string& text);
    void RefreshRecentMenu();
    void ApplyPlacement(const WindowPlacement& placement);
    DebugDockNeeds DebugDockNeedsOf(const DebugDocks& docks) const;
    void ArrangeDebugDocks(const DebugDocks& docks, const DebugDockPlan& plan);
    // Gives the docks the sizes of the pending plan (again once the window has its size).
    void SizeDebugDocks();
    void KeepOnScreen();
    void SetSplitterLeft(int left);
    // Whether a saved panel width can be used in this window: not shut, not too wide.
    bool PanelWidthFits(int left) const;
    void WatchEditorInput();
    SearchOptions CurrentSearchOptions() const;
    // Replaces the text of one line as one edit the editor can undo.
    void ReplaceLineText(std::int32_t line, const std::u16string& text);
    void OnListSelectionChanged();
    void OnListMouseReleased();

    // --- SearchView ----------------------------------------------------------------------
    const Document& SearchDocument() const override { return document_; }
    std::int32_t CaretLine() const override;
    std::int32_t CaretColumn() const override;
    void SetCaretColumn(std::int32_t column) override;
    void SelectOnCaretLine(std::int32_t start, std::int32_t end) override;
    void ClearSelection() override;
    void RefreshCaretLine() override;
    void FocusEditor() override;
    void SetGoToLineText(const std::u16string& text) override;
    void ClearList() override;
    void AppendToList(const app::ListEntry& entry) override;
    using SearchView::AppendToList;
    std::int32_t ListCount() const override;
    std::int32_t SelectedListIndex() const override;
    void SelectListLine(std::int32_t index) override;

    Document document_;
    TextEncoding encoding_ = TextEncoding::Gbk;
    QString current_file_;
    SearchState search_state_;
    bool new_file_ = true;
    bool run_desktop_updaters_ = true;

    QSplitter* splitter_ = nullptr;
    QWidget* panel_ = nullptr;
    EditorWidget* editor_ = nullptr;
    QGroupBox* find_frame_ = nullptr;
    RightClickButton* find_button_ = nullptr;
    QLineEdit* find_box_ = nullptr;
    RightClickButton* replace_button_ = nullptr;
    QPushButton* replace_all_button_ = nullptr;
    QLineEdit* replace_box_ = nullptr;
    QCheckBox* match_case_ = nullptr;
    QCheckBox* whole_word_ = nullptr;
    QGroupBox* goto_frame_ = nullptr;
    QPushButton* goto_button_ = nullptr;
    QLineEdit* goto_box_ = nullptr;
    QGroupBox* message_frame_ = nullptr;
    MessageList* message_list_ = nullptr;
    QMenu* popup_menu_ = nullptr;
    QMenu* view_menu_ = nullptr;
    QAction* compile_action_ = nullptr;
    debug::DebugUi* debug_ui_ = nullptr;
    QMenu* recent_menu_ = nullptr;
    QStringList recent_files_;
    QLabel* position_label_ = nullptr;
    QLabel* encoding_label_ = nullptr;
    QLabel* new_file_label_ = nullptr;
    QLabel* cycles_label_ = nullptr;
    // Collects the editor's input events into one status refresh after they were handled.
    QTimer* status_timer_ = nullptr;
    RecoveryKeeper* recovery_ = nullptr;
    QPointer<OptionsWindow> options_window_;
    QPointer<AboutWindow> about_window_;
    std::optional<DebugDockPlan> pending_dock_plan_;
    std::optional<int> panel_left_before_debugging_;
    std::optional<QByteArray> editing_state_;
    QSize editing_size_;
    DebugDocks pending_docks_;
};

}  // namespace qel::app
