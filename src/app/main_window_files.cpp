// The main window's file commands: new, open, open recent, save, save as, closing; the
// unsaved-changes prompt, the recent files and the dialogs they use.
#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include "app/main_window.h"
#include "app/main_window_helpers.h"
#include "editor/editor.h"
#include "editor/qt/editor_widget.h"

namespace qel::app {

// --- Dialogs ---------------------------------------------------------------------------

std::unique_ptr<QMessageBox> MakeSavePrompt(QWidget* parent) {
    auto prompt = std::make_unique<QMessageBox>(
        QMessageBox::Question, QStringLiteral("保存文件选项"),
        QStringLiteral("文件已修改,但尚未保存,您要保存文件吗?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    prompt->button(QMessageBox::Save)->setText(QStringLiteral("保存"));
    prompt->button(QMessageBox::Discard)->setText(QStringLiteral("不保存"));
    prompt->button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    prompt->setDefaultButton(QMessageBox::Save);
    prompt->setEscapeButton(QMessageBox::Cancel);
    return prompt;
}

SaveChoice SavePromptChoice(const QMessageBox& prompt) {
    switch (prompt.standardButton(prompt.clickedButton())) {
        case QMessageBox::Save:
            return SaveChoice::Save;
        case QMessageBox::Discard:
            return SaveChoice::Discard;
        default:
            return SaveChoice::Cancel;
    }
}

int TitleRoom(const QWidget& box, const QString& title) {
    // Window managers draw titles in a font of their own, often bold and larger, beside an
    // icon and three buttons: half as much again as the box's font needs, plus their room.
    return box.fontMetrics().horizontalAdvance(title) * 3 / 2 + 160;
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, int icon, const QString& title,
                                            const QString& text) {
    auto box = std::make_unique<QMessageBox>(static_cast<QMessageBox::Icon>(icon), title, text,
                                             QMessageBox::Ok, parent);
    // The box sizes itself by its layout: a strut across the layout gives it the width.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        grid->addItem(
            new QSpacerItem(TitleRoom(*box, title), 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const QString& title, bool for_saving,
                                            const QString& proposed) {
    auto dialog = std::make_unique<QFileDialog>(parent, title);
    dialog->setNameFilters({QStringLiteral("QEL文件 (*.QEL)"), QStringLiteral("所有文件 (*.*)")});
    // Qt's own dialog: the same on every desktop, and translated with the program.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    if (for_saving) {
        // A new name may be typed; an existing file is replaced only after a question.
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    if (!proposed.isEmpty()) {
        const QFileInfo info(proposed);
        dialog->setDirectory(info.absolutePath());
        dialog->selectFile(info.fileName());
    }
    return dialog;
}

QString MainWindow::AskFileName(const QString& title, bool for_saving, const QString& proposed) {
    const auto dialog = MakeFileDialog(this, title, for_saving, proposed);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().front();
}

SaveChoice MainWindow::AskSaveChanges() {
    const auto prompt = MakeSavePrompt(this);
    prompt->exec();
    return SavePromptChoice(*prompt);
}

void MainWindow::ShowMessage(const QString& title, const QString& text) {
    MakeMessageBox(this, QMessageBox::Information, title, text)->exec();
}

void MainWindow::ShowError(const QString& title, const QString& text) {
    MakeMessageBox(this, QMessageBox::Warning, title, text)->exec();
}

// --- File commands ---------------------------------------------------------------------

bool MainWindow::IsUntitled() const {
    return current_file_ == Untitled();
}

bool MainWindow::IsModified() const {
    return editor_ && editor_->Model().IsModified();
}

bool MainWindow::PromptToSave() {
    if (!IsModified()) return true;
    switch (AskSaveChanges()) {
        case SaveChoice::Discard:
            recovery_->Discard();
            return true;
        case SaveChoice::Cancel:
            return false;
        case SaveChoice::Save:
            // When the save did not happen (the file could not be written, or the name
            // dialog was cancelled) the command stops rather than throw the text away.
            return Save();
    }
    return false;
}

void MainWindow::NewFile() {
    if (!PromptToSave()) return;
    UseNewDocument();
    // The messages belonged to the last document.
    ClearList();
    Model().ResetEditor();
    RefreshStatus();
    emit DocumentReplaced();
}

void MainWindow::UseNewDocument() {
    current_file_ = Untitled();
    new_file_ = true;
    encoding_ = TextEncoding::Gbk;
    document_.Clear();
}

void MainWindow::OpenFile() {
    if (!PromptToSave()) return;
    const QString path =
        AskFileName(QStringLiteral("打开QEL文件"), false, IsUntitled() ? QString() : current_file_);
    if (path.isEmpty()) return;
    OpenDocument(path);
}

void MainWindow::OpenRecent(const QString& path) {
    if (!PromptToSave()) return;
    if (!QFileInfo(path).isFile()) {
        ShowError(QStringLiteral("打开文件"), QStringLiteral("文件不存在: ") + path);
        recent_files_ = WithoutRecentFile(recent_files_, path);
        SaveRecentFiles(recent_files_);
        RefreshRecentMenu();
        return;
    }
    OpenDocument(path);
}

bool MainWindow::OpenDocument(const QString& path) {
    if (!LoadFile(path)) return false;
    ClearList();
    current_file_ = path;
    new_file_ = false;
    Model().ResetEditor();
    NoteRecentFile(path);
    OfferRecovery();
    RefreshStatus();
    emit DocumentReplaced();
    return true;
}

bool MainWindow::Save() {
    if (IsUntitled()) return SaveAs();
    if (!SaveFile(current_file_)) return false;
    NoteRecentFile(current_file_);
    return true;
}

bool MainWindow::SaveAs() {
    const QString proposed =
        IsUntitled() ? QDir::current().absoluteFilePath(Untitled()) : current_file_;
    const QString path = AskFileName(QStringLiteral("另存为QEL文件"), true, proposed);
    if (path.isEmpty()) return false;
    if (!SaveFile(path)) return false;
    current_file_ = path;
    new_file_ = false;
    NoteRecentFile(path);
    RefreshStatus();
    emit DocumentRenamed();
    return true;
}

bool MainWindow::LoadFile(const QString& path) {
    Document loaded;
    TextEncoding encoding = TextEncoding::Gbk;
    std::string error;
    if (!ReadSourceFile(FsPath(path), loaded, encoding, error)) {
        ShowError(QStringLiteral("打开文件"), QString::fromStdString(error));
        return false;
    }
    document_.SetLines(std::move(loaded.Lines));
    encoding_ = encoding;
    return true;
}

bool MainWindow::SaveFile(const QString& path) {
    // The file holds the lines without trailing blanks and tabs; so does the editor.
    Model().TrimForSave();
    std::string error;
    if (!WriteSourceFile(FsPath(path), document_, encoding_, error)) {
        ShowError(QStringLiteral("保存文件"), QString::fromStdString(error));
        RefreshStatus();
        return false;
    }
    Model().MarkSaved();
    recovery_->Discard();
    if (path == current_file_) new_file_ = false;
    RefreshStatus();
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!PromptToSave()) {
        event->ignore();
        return;
    }
    SavePlacement();
    if (options_window_) options_window_->close();
    if (about_window_) about_window_->close();
    event->accept();
}

// --- Recent files ----------------------------------------------------------------------

void MainWindow::NoteRecentFile(const QString& path) {
    recent_files_ = WithRecentFile(recent_files_, QFileInfo(path).absoluteFilePath());
    SaveRecentFiles(recent_files_);
    RefreshRecentMenu();
}

void MainWindow::RefreshRecentMenu() {
    recent_menu_->clear();
    for (int i = 0; i < recent_files_.size(); ++i) {
        const QString path = recent_files_[i];
        QString shown = path;
        shown.replace(u'&', QStringLiteral("&&"));  // a file name is no mnemonic
        QAction* action = recent_menu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
        connect(action, &QAction::triggered, this, [this, path] { OpenRecent(path); });
    }
    recent_menu_->setEnabled(!recent_files_.isEmpty());
}

}  // namespace qel::app
