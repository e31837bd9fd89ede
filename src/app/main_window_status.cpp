// The main window's status bar (caret line and column, the file's encoding, the note on a
// file not written yet) and its caption, which marks unsaved changes.
#include <QEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include "app/main_window.h"
#include "app/main_window_helpers.h"
#include "app/main_window_widgets.h"
#include "editor/editor.h"
#include "editor/qt/editor_widget.h"
#include "settings/debug_settings.h"

namespace qel::app {

namespace {

// Characters in the first `column` UTF-16 units of `line`: a surrogate pair is one.
int CharacterCount(std::u16string_view line, std::int32_t column) {
    const auto end =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(column, 0)), line.size());
    int count = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const bool low_after_high = i > 0 && line[i] >= 0xDC00 && line[i] <= 0xDFFF &&
                                    line[i - 1] >= 0xD800 && line[i - 1] <= 0xDBFF;
        if (!low_after_high) ++count;
    }
    return count;
}

// The note on a file not written yet sits where the status bar shows its messages: it
// stands aside while a message is shown, so that the two are never drawn over each other.
void ShowNewFileNote(QLabel* note, const QStatusBar* bar, bool new_file) {
    note->setVisible(new_file && bar->currentMessage().isEmpty());
}

}  // namespace

void MainWindow::BuildStatusBar() {
    position_label_ = new QLabel(this);
    position_label_->setObjectName(QStringLiteral("位置"));
    encoding_label_ = new QLabel(this);
    encoding_label_->setObjectName(QStringLiteral("编码"));
    encoding_label_->setToolTip(QStringLiteral("文件的编码,保存时不变"));
    new_file_label_ = new QLabel(QStringLiteral("新文件"), this);
    new_file_label_->setObjectName(QStringLiteral("新文件提示"));
    new_file_label_->setToolTip(QStringLiteral("文件尚未保存到磁盘,第一次保存时创建"));
    cycles_label_ = new QLabel(this);
    cycles_label_->setObjectName(QStringLiteral("选中周期"));
    cycles_label_->setToolTip(QStringLiteral("选中各行的机器周期之和及其在调试晶振下的时间"));
    statusBar()->addWidget(new_file_label_);
    statusBar()->addPermanentWidget(cycles_label_);
    statusBar()->addPermanentWidget(position_label_);
    statusBar()->addPermanentWidget(encoding_label_);
    connect(statusBar(), &QStatusBar::messageChanged, this,
            [this] { ShowNewFileNote(new_file_label_, statusBar(), new_file_); });

    status_timer_ = new QTimer(this);
    status_timer_->setSingleShot(true);
    status_timer_->setInterval(0);
    connect(status_timer_, &QTimer::timeout, this, &MainWindow::RefreshStatus);
    WatchEditorInput();
}

void MainWindow::WatchEditorInput() {
    // After the editor's input and paint events the status is brought up to date, once for
    // all events that arrive together.
    auto* watcher = new InputWatcher(editor_, this);
    connect(watcher, &InputWatcher::Input, status_timer_, qOverload<>(&QTimer::start));
}

QString MainWindow::PositionText() const {
    const qel::Editor& model = Model();
    return QStringLiteral("行 %1, 列 %2")
        .arg(model.CaretLine + 1)
        .arg(CharacterCount(model.LineText(model.CaretLine), model.CaretColumn) + 1);
}

QString MainWindow::EncodingText() const {
    return encoding_ == TextEncoding::Gbk ? QStringLiteral("GBK") : QStringLiteral("UTF-8");
}

QString MainWindow::SelectionCyclesText() const {
    const qel::Editor& model = Model();
    const std::vector<sim::LineCost>& costs = editor_->LineCosts();
    if (model.SelectionActive == 0 || costs.empty()) return {};
    // A selection that ends at the start of a line does not take that line.
    const bool ends_at_start =
        model.SelectionEndColumn == 0 && model.SelectionEndLine > model.SelectionStartLine;
    const std::int32_t last = model.SelectionEndLine - (ends_at_start ? 1 : 0);
    std::int64_t shortest = 0;
    std::int64_t longest = 0;
    for (std::int32_t line = model.SelectionStartLine; line <= last; ++line) {
        if (line < 0 || line >= static_cast<std::int32_t>(costs.size())) continue;
        shortest += costs[static_cast<std::size_t>(line)].Shortest;
        longest += costs[static_cast<std::size_t>(line)].Longest;
    }
    // A machine cycle is 12 periods of the crystal.
    const double us_per_cycle = 12.0 / ReadDebugSettings().CrystalMHz;
    if (shortest == longest) {
        return QStringLiteral("%1 周期, %2 µs")
            .arg(shortest)
            .arg(static_cast<double>(shortest) * us_per_cycle, 0, 'f', 2);
    }
    return QStringLiteral("%1-%2 周期, %3-%4 µs")
        .arg(shortest)
        .arg(longest)
        .arg(static_cast<double>(shortest) * us_per_cycle, 0, 'f', 2)
        .arg(static_cast<double>(longest) * us_per_cycle, 0, 'f', 2);
}

void MainWindow::RefreshStatus() {
    if (!editor_ || !position_label_) return;
    position_label_->setText(PositionText());
    encoding_label_->setText(EncodingText());
    ShowNewFileNote(new_file_label_, statusBar(), new_file_);
    const QString cycles = SelectionCyclesText();
    cycles_label_->setText(cycles);
    cycles_label_->setVisible(!cycles.isEmpty());
    SetCaption();
    // Every change of the text passes here (the editor repaints after it).
    recovery_->Changed(document_.Revision());
}

void MainWindow::SetCaption() {
    QString caption = WindowCaption(current_file_);
    if (IsModified()) caption += QStringLiteral(" *");
    if (caption != windowTitle()) setWindowTitle(caption);
}

}  // namespace qel::app
