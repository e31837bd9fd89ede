// The main window Form1: menus, the side panel with find/replace, go-to-line and the
// message list 信息框, the splitter 分割条 and the editor to its right; the file commands
// with their unsaved-changes prompt, the compile command and the windows it opens.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

#include "app/about_window.h"
#include "app/search.h"
#include "common/document.h"
#include "common/source_file.h"
#include "settings/options_window.h"

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

namespace qel {
class EditorWidget;
struct Editor;
}  // namespace qel

namespace qel::app {

// The name of a new, untitled document: a relative name, so it lives in the working
// directory.
inline constexpr char16_t kUntitledFile[] = u"临时文件.QEL";

// " QEL编译器6  <credit>  打开文件  <path>"
QString WindowCaption(const QString& current_file);

// The document path the command line names: the first argument (surrounding double
// quotes taken off), made absolute against the working directory when relative; nothing
// when there is no argument or the file does not exist.
std::optional<QString> CommandLineDocument(const QStringList& arguments);

class Form1 : public QMainWindow, private SearchView {
    Q_OBJECT
  public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up after construction: the file named by arguments (as QCoreApplication::
    // arguments() without the program) or a new untitled document, then the caption.
    void Start(const QStringList& arguments);
    // Whether start-up refreshes the desktop's MIME and application caches after it
    // (re)wrote the file-type registration; tests turn it off.
    void SetRunDesktopUpdaters(bool run) { run_desktop_updaters_ = run; }

    // --- The commands --------------------------------------------------------------------
    void NewFile();
    void OpenFile();
    // 保存: writes the document to CurrentFile, also when it is the untitled name.
    bool Save();
    bool SaveAs();
    void Compile();
    void ShowOptions();
    void ShowAbout();
    void FindClicked();
    void ReplaceClicked();
    void GoToLine();

    // 打开文件: loads path into the document. On failure the document is unchanged and
    // the reason is shown.
    bool LoadFile(const QString& path);
    // 保存文件: writes the document (trailing blanks and tabs removed) to path; on success
    // the editor keeps the trimmed lines and the document counts as saved. On failure the
    // text and the old file stay as they were and the reason is shown.
    bool SaveFile(const QString& path);

    QString CurrentFile() const { return current_file_; }
    TextEncoding CurrentEncoding() const { return encoding_; }
    bool IsModified() const;
    Document& SourceDocument() { return document_; }
    EditorWidget* Editor() const { return editor_; }
    qel::Editor& Model() const;
    const SearchState& Search() const { return search_state_; }
    QMenu* PopupMenu() const { return popup_menu_; }
    OptionsWindow* Options() const { return options_window_; }
    AboutWindow* About() const { return about_window_; }
    int SplitterLeft() const;
    // Moves the splitter as a drag by dx pixels would (right only while its left edge is
    // left of two thirds of the window width).
    void DragSplitter(int dx);
    // The layout rules, run on every resize and after a splitter drag.
    void LayoutControls();

  protected:
    // Dialogs and message boxes, overridable so that tests answer them without blocking.
    // The file dialog: the chosen path, or empty when cancelled.
    virtual QString AskFileName(const QString& title, bool for_saving);
    // The unsaved-changes prompt: true for OK (save), false for Cancel.
    virtual bool AskSaveChanges();
    virtual void ShowMessage(const QString& title, const QString& text);
    virtual void ShowError(const QString& title, const QString& text);

    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildMenus();
    void BuildPanel(QWidget* client);
    void SetCaption();
    // The unsaved-changes prompt of new, open and closing; false when the command must
    // stop because the user asked to save and the document could not be saved.
    bool PromptToSave();
    void UseNewDocument();
    SearchOptions CurrentSearchOptions() const;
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
    void AppendToList(const std::u16string& text) override;
    std::int32_t ListCount() const override;
    std::int32_t SelectedListIndex() const override;
    void SelectListLine(std::int32_t index) override;

    Document document_;
    TextEncoding encoding_ = TextEncoding::Gbk;
    QString current_file_;
    SearchState search_state_;
    bool run_desktop_updaters_ = true;
    bool splitter_dragging_ = false;
    // Unsaved edits whose undo history was emptied by applying the options: the document
    // stays modified until it is saved, replaced or cleared.
    bool edits_outlived_history_ = false;
    int drag_start_x_ = 0;

    QWidget* client_ = nullptr;
    EditorWidget* editor_ = nullptr;
    QGroupBox* find_frame_ = nullptr;
    QPushButton* find_button_ = nullptr;
    QLineEdit* find_box_ = nullptr;
    QPushButton* replace_button_ = nullptr;
    QLineEdit* replace_box_ = nullptr;
    QCheckBox* match_case_ = nullptr;
    QCheckBox* whole_word_ = nullptr;
    QGroupBox* goto_frame_ = nullptr;
    QPushButton* goto_button_ = nullptr;
    QLineEdit* goto_box_ = nullptr;
    QGroupBox* message_frame_ = nullptr;
    QListWidget* message_list_ = nullptr;
    QFrame* splitter_ = nullptr;
    QMenu* popup_menu_ = nullptr;
    QPointer<OptionsWindow> options_window_;
    QPointer<AboutWindow> about_window_;
};

}  // namespace qel::app
