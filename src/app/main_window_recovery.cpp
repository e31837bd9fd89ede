// The main window's side of recovery copies: what the keeper writes, and the offer of a
// copy when a file is opened (or, for an untitled document, at start).
#include <QDateTime>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "app/main_window.h"
#include "app/main_window_helpers.h"
#include "common/platform/process.h"
#include "editor/editor.h"
#include "editor/qt/editor_widget.h"

namespace qel::app {

namespace {

std::unique_ptr<QMessageBox> MakeRestorePrompt(QWidget* parent, const QString& document,
                                               qint64 time_ms) {
    const QString when =
        QDateTime::fromMSecsSinceEpoch(time_ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString what = document.isEmpty() ? QStringLiteral("未命名的文档") : document;
    auto prompt = std::make_unique<QMessageBox>(
        QMessageBox::Question, QStringLiteral("恢复未保存的文本"),
        QStringLiteral("%1 有未保存的修改,程序上次没有正常退出。\n恢复副本保存于 %2。\n\n"
                       "要恢复这些文本吗?")
            .arg(what, when),
        QMessageBox::Yes | QMessageBox::Discard | QMessageBox::Cancel, parent);
    prompt->button(QMessageBox::Yes)->setText(QStringLiteral("恢复"));
    prompt->button(QMessageBox::Discard)->setText(QStringLiteral("不恢复"));
    prompt->button(QMessageBox::Cancel)->setText(QStringLiteral("以后再说"));
    prompt->setDefaultButton(QMessageBox::Yes);
    prompt->setEscapeButton(QMessageBox::Cancel);
    return prompt;
}

}  // namespace

RestoreChoice MainWindow::AskRestore(const QString& document, qint64 time_ms) {
    const auto prompt = MakeRestorePrompt(this, document, time_ms);
    prompt->exec();
    switch (prompt->standardButton(prompt->clickedButton())) {
        case QMessageBox::Yes:
            return RestoreChoice::Restore;
        case QMessageBox::Discard:
            return RestoreChoice::Discard;
        default:
            return RestoreChoice::Later;
    }
}

RecoverySnapshot MainWindow::RecoveryState() const {
    RecoverySnapshot state;
    if (!IsUntitled())
        state.SourcePath = FsPath(QFileInfo(current_file_).absoluteFilePath()).string();
    state.Encoding = encoding_;
    state.Modified = IsModified();
    if (!state.Modified) return state;
    for (std::int32_t k = 0; k < document_.Size(); ++k) {
        if (k > 0) state.Text += u"\r\n";
        state.Text += document_[k];
    }
    return state;
}

void MainWindow::OfferRecovery() {
    const std::string source = RecoveryState().SourcePath;
    const std::filesystem::path folder = recovery_->Folder();
    const std::vector<FoundCopy> found =
        source.empty() ? FindOrphanedUntitledCopies(folder) : FindCopiesOf(folder, source);
    const std::filesystem::path usual = recovery_->TargetFile(source);
    const FoundCopy* offered = nullptr;
    for (const FoundCopy& copy : found) {
        if (!copy.Copy) {
            // Never trusted, never deleted: the user may still want to look into it.
            ShowError(QStringLiteral("恢复副本"),
                      QStringLiteral("恢复副本已损坏,没有使用,文件留在原处:\n%1\n%2")
                          .arg(QString::fromStdString(copy.File.string()),
                               QString::fromStdString(copy.Error)));
            if (copy.File == usual) recovery_->LeaveAlone(copy.File);
        } else if (!offered) {
            offered = &copy;
        }
    }
    if (!offered) return;
    // A copy older than the file is from before a later save: the file has that text.
    const auto file_time = platform::FileTimeMs(source);
    if (!source.empty() && file_time && *file_time >= offered->Copy->TimeMs) return;

    switch (AskRestore(QString::fromStdString(source), offered->Copy->TimeMs)) {
        case RestoreChoice::Restore:
            // A file that exists keeps its own encoding; a new one takes the copy's.
            if (source.empty() || !file_time) encoding_ = offered->Copy->Encoding;
            RestoreText(offered->Copy->Text);
            recovery_->Adopt(offered->File);
            for (const FoundCopy& copy : found) {
                if (copy.Copy && &copy != offered) recovery_->Remove(copy.File);
            }
            recovery_->WriteNow();  // under this process's name, before the old one goes
            break;
        case RestoreChoice::Discard:
            for (const FoundCopy& copy : found) {
                if (copy.Copy) recovery_->Remove(copy.File);
            }
            break;
        case RestoreChoice::Later:
            if (offered->File == usual) recovery_->LeaveAlone(offered->File);
            break;
    }
    RefreshStatus();
}

void MainWindow::RestoreText(const std::u16string& text) {
    // One step the user can undo back to the file's text; the document counts as modified.
    qel::Editor& model = Model();
    {
        UndoHistory::Group group(model.History);
        model.SelectAll();
        model.InsertText(text);
    }
    model.LineHome(true);
    editor_->viewport()->update();
}

}  // namespace qel::app
