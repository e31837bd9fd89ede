// The side panel: find, replace, replace all, go to line; the compile command and the
// message list it fills; the search's view of the editor and of the list.
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "app/main_window.h"
#include "app/main_window_helpers.h"
#include "app/main_window_widgets.h"
#include "compiler/output.h"
#include "driver/driver.h"
#include "editor/editor.h"
#include "editor/qt/editor_widget.h"

namespace qel::app {

namespace {

// A control of the panel with its name and tool tip.
template <typename Widget>
Widget* Named(Widget* widget, const QString& name, const QString& tip) {
    widget->setObjectName(name);
    widget->setToolTip(tip);
    return widget;
}

// Room around the controls inside a frame, in pixels.
constexpr int kFrameMargin = 8;
constexpr int kRowSpacing = 6;

template <typename Layout>
Layout* FrameLayout(QGroupBox* frame) {
    auto* layout = new Layout(frame);
    layout->setContentsMargins(kFrameMargin, kFrameMargin, kFrameMargin, kFrameMargin);
    layout->setSpacing(kRowSpacing);
    return layout;
}

}  // namespace

// The panel is laid out by Qt: each control takes the room its text needs in the font it
// is drawn with, so nothing is cut or drawn over another at any window size; the panel
// cannot be made narrower than its controls need.
QWidget* MainWindow::BuildPanel() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("面板"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(kFrameMargin / 2, kFrameMargin, 0, kFrameMargin / 2);
    column->setSpacing(kFrameMargin);

    find_frame_ = new QGroupBox(QStringLiteral("查找与替换"));
    find_frame_->setObjectName(QStringLiteral("查找框架"));
    auto* find_grid = FrameLayout<QGridLayout>(find_frame_);
    find_button_ = Named(new RightClickButton(QStringLiteral("查找"), find_frame_),
                         QStringLiteral("查找按钮"), QStringLiteral("右击替换"));
    find_box_ = Named(new QLineEdit(find_frame_), QStringLiteral("查找框"),
                      QStringLiteral("输入查找的文本"));
    replace_button_ = Named(new RightClickButton(QStringLiteral("替换"), find_frame_),
                            QStringLiteral("替换按钮"), QStringLiteral("右击查找"));
    replace_box_ = Named(new QLineEdit(find_frame_), QStringLiteral("替换框"),
                         QStringLiteral("输入替换的文本"));
    match_case_ = Named(new QCheckBox(QStringLiteral("区分大小写"), find_frame_),
                        QStringLiteral("区分大小写"), QStringLiteral("选择区分大小写"));
    whole_word_ = Named(new QCheckBox(QStringLiteral("全词匹配"), find_frame_),
                        QStringLiteral("全词匹配"), QStringLiteral("选择全词匹配"));
    replace_all_button_ =
        Named(new QPushButton(QStringLiteral("全部替换"), find_frame_),
              QStringLiteral("全部替换按钮"), QStringLiteral("替换全部找到的文本"));
    find_grid->addWidget(find_button_, 0, 0);
    find_grid->addWidget(find_box_, 0, 1, 1, 2);
    find_grid->addWidget(replace_button_, 1, 0);
    find_grid->addWidget(replace_box_, 1, 1, 1, 2);
    // The check boxes share a row, the second one starting half-way when there is room.
    find_grid->addWidget(match_case_, 2, 0, 1, 2);
    find_grid->addWidget(whole_word_, 2, 2);
    find_grid->addWidget(replace_all_button_, 3, 0, 1, 2, Qt::AlignLeft);
    find_grid->setColumnStretch(1, 1);
    find_grid->setColumnStretch(2, 1);

    goto_frame_ = new QGroupBox(QStringLiteral("跳行"));
    goto_frame_->setObjectName(QStringLiteral("跳行框架"));
    auto* goto_row = FrameLayout<QHBoxLayout>(goto_frame_);
    goto_button_ = Named(new QPushButton(QStringLiteral("跳行"), goto_frame_),
                         QStringLiteral("跳行按钮"), QStringLiteral("快速跳到行"));
    goto_box_ = Named(new QLineEdit(QStringLiteral("1"), goto_frame_), QStringLiteral("跳行框"),
                      QStringLiteral("输入跳到的行号"));
    goto_box_->setFont(SongFont(10.5));
    goto_row->addWidget(goto_button_);
    goto_row->addWidget(goto_box_, 1);

    message_frame_ = new QGroupBox(QStringLiteral("信息"));
    message_frame_->setObjectName(QStringLiteral("信息框架"));
    auto* message_box = FrameLayout<QVBoxLayout>(message_frame_);
    message_list_ = Named(new MessageList(message_frame_), QStringLiteral("信息框"),
                          QStringLiteral("单击项目快速跳到目标"));
    message_list_->setSelectionMode(QAbstractItemView::SingleSelection);
    message_box->addWidget(message_list_);

    column->addWidget(find_frame_);
    column->addWidget(goto_frame_);
    column->addWidget(message_frame_, 1);
    ConnectPanel();
    return panel;
}

void MainWindow::ConnectPanel() {
    connect(find_button_, &QPushButton::clicked, this, &MainWindow::FindClicked);
    connect(replace_button_, &QPushButton::clicked, this, &MainWindow::ReplaceClicked);
    // "右击替换" / "右击查找": the right button runs the other button's action.
    connect(find_button_, &RightClickButton::RightClicked, this, &MainWindow::ReplaceClicked);
    connect(replace_button_, &RightClickButton::RightClicked, this, &MainWindow::FindClicked);
    connect(replace_all_button_, &QPushButton::clicked, this, &MainWindow::ReplaceAllClicked);
    connect(goto_button_, &QPushButton::clicked, this, &MainWindow::GoToLine);
    connect(find_box_, &QLineEdit::returnPressed, this, &MainWindow::FindClicked);
    connect(replace_box_, &QLineEdit::returnPressed, this, &MainWindow::ReplaceClicked);
    connect(goto_box_, &QLineEdit::returnPressed, this, &MainWindow::GoToLine);
    const auto search_changed = [this] { search_state_.SearchChanged = true; };
    connect(match_case_, &QCheckBox::clicked, this, search_changed);
    connect(whole_word_, &QCheckBox::clicked, this, search_changed);
    // Typing, an input method or a paste from the box's menu: the next find starts over.
    connect(find_box_, &QLineEdit::textEdited, this, search_changed);
    connect(replace_box_, &QLineEdit::textEdited, this, search_changed);
    connect(message_list_, &QListWidget::currentRowChanged, this,
            [this] { OnListSelectionChanged(); });
    connect(message_list_, &MessageList::Released, this, &MainWindow::OnListMouseReleased);
}

// --- Find, replace, go to line ---------------------------------------------------------

SearchOptions MainWindow::CurrentSearchOptions() const {
    return SearchOptions{match_case_->isChecked(), whole_word_->isChecked()};
}

void MainWindow::FindClicked() {
    const std::u16string text = find_box_->text().toStdU16String();
    if (search_state_.SearchChanged) {
        FindAll(*this, search_state_, text, CurrentSearchOptions());
    } else {
        FindNext(*this, search_state_, text, CurrentSearchOptions());
    }
}

void MainWindow::ListUsesOf(const QString& name) {
    if (name.isEmpty()) return;
    // The box and the options as a search for the name would have them, so that a released
    // list line and 查找下一个 select the name the way search results do.
    find_box_->setText(name);
    whole_word_->setChecked(true);
    match_case_->setChecked(false);
    ListUses(*this, search_state_, name.toStdU16String());
}

void MainWindow::ReplaceClicked() {
    qel::Editor& model = Model();
    const std::u16string replacement = replace_box_->text().toStdU16String();
    if (model.SelectionActive) {
        editor_->SetClipboardText(replacement);
        model.DeleteSelection();
        model.PasteText();
    }
    const std::u16string text = find_box_->text().toStdU16String();
    if (search_state_.SearchChanged) {
        editor_->SetClipboardText(replacement);
        FindAll(*this, search_state_, text, CurrentSearchOptions());
    } else {
        FindNext(*this, search_state_, text, CurrentSearchOptions());
    }
}

void MainWindow::ReplaceAllClicked() {
    const std::u16string text = find_box_->text().toStdU16String();
    if (text.empty()) return;
    const std::u16string replacement = replace_box_->text().toStdU16String();
    qel::Editor& model = Model();
    const std::int32_t caret_line = model.CaretLine;
    std::int64_t count = 0;
    {
        const UndoHistory::Group one_step(model.History);  // undone as a whole
        for (std::int32_t line = 0; line < model.LineCount(); ++line) {
            const ReplacedLine replaced =
                ReplaceAllInLine(model.LineText(line), text, replacement, CurrentSearchOptions());
            if (replaced.Count == 0) continue;
            count += replaced.Count;
            ReplaceLineText(line, replaced.Text);
        }
    }
    model.ClearSelection();
    model.CaretLine = std::clamp(caret_line, 0, std::max(0, model.LineCount() - 1));
    model.CaretColumn = 0;
    model.Repaint();
    model.RefreshCaretLine();
    ClearList();
    AppendToList(count == 0 ? std::u16string(u"未找到内容")
                            : u"已替换 " + QString::number(count).toStdU16String() + u" 处");
    search_state_.SearchChanged = true;  // the listed lines are no longer those found
    RefreshStatus();
}

void MainWindow::ReplaceLineText(std::int32_t line, const std::u16string& text) {
    // Through the editor's own deletion and insertion, which the undo history records.
    qel::Editor& model = Model();
    model.ClearSelection();
    model.CaretLine = line;
    model.SelectionActive = true;
    model.SelectionStartLine = model.SelectionEndLine = line;
    model.SelectionStartColumn = 0;
    model.SelectionEndColumn = static_cast<std::int32_t>(model.LineText(line).size());
    model.DeleteSelection();
    model.InsertText(text);
}

void MainWindow::GoToLine() {
    const auto index = GoToLineIndex(goto_box_->text().toStdU16String());
    if (!index) return;  // no number in the box: the caret stays where it is
    qel::Editor& model = Model();
    // The old selection must not stay: typing would replace it, far from the new line.
    model.ClearSelection();
    model.CaretColumn = 0;
    model.RefreshCaretLine();
    model.CaretLine = std::clamp(*index, 0, std::max(0, model.LineCount() - 1));
    model.ShowCaretLine();
}

// --- Compile and the message list ------------------------------------------------------

void MainWindow::Compile() {
    CompileResult result;
    if (!CompileToList(result)) return;  // the reason was shown; nothing to compile against
    ShowMessage(QStringLiteral("编译文件"), QStringLiteral("编译已完成!"));
}

bool MainWindow::CompileToList(CompileResult& result) {
    if (!Save()) return false;
    result = CompileFile(document_, FsPath(current_file_), encoding_);
    ClearList();
    search_state_.LastMessageIndex = -1;  // a new list
    for (const ListEntry& entry : CompileListEntries(result)) AppendToList(entry);
    return true;
}

namespace {

// Where a message-list item keeps its entry's line and highlight.
constexpr int kListLineRole = Qt::UserRole;
constexpr int kListHighlightRole = Qt::UserRole + 1;

// Puts the caret on the line a message-list entry names (as a person counts, from 1).
void ShowNumberedLine(qel::Editor& model, std::int64_t number) {
    model.CaretLine = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(number - 1, 0, std::max(0, model.LineCount() - 1)));
    model.ShowCaretLine();
}

}  // namespace

void MainWindow::OnListSelectionChanged() {
    QListWidgetItem* item = message_list_->currentItem();
    const QVariant number = item ? item->data(kListLineRole) : QVariant();
    if (!number.isValid()) {
        FocusEditor();
        return;
    }
    ShowNumberedLine(Model(), number.toLongLong());
}

void MainWindow::OnListMouseReleased() {
    QListWidgetItem* item = message_list_->currentItem();
    const QVariant number = item ? item->data(kListLineRole) : QVariant();
    if (!number.isValid()) {
        FocusEditor();
        return;
    }
    ShowNumberedLine(Model(), number.toLongLong());
    const QVariant subject = item->data(kListHighlightRole);
    const std::u16string what = subject.isValid() ? subject.toString().toStdU16String()
                                                  : find_box_->text().toStdU16String();
    HighlightInLine(*this, search_state_, what, CurrentSearchOptions(),
                    message_list_->currentRow());
}

// --- SearchView ------------------------------------------------------------------------

std::int32_t MainWindow::CaretLine() const {
    return Model().CaretLine;
}
std::int32_t MainWindow::CaretColumn() const {
    return Model().CaretColumn;
}
void MainWindow::SetCaretColumn(std::int32_t column) {
    Model().CaretColumn = column;
}

void MainWindow::SelectOnCaretLine(std::int32_t start, std::int32_t end) {
    qel::Editor& model = Model();
    model.Repaint();
    model.SelectionActive = true;
    model.SelectionStartLine = model.SelectionEndLine = model.CaretLine;
    model.SelectionStartColumn = start;
    model.SelectionEndColumn = end;
    model.CaretColumn = end;
}

void MainWindow::ClearSelection() {
    Model().ClearSelection();
    Model().Repaint();
}

void MainWindow::RefreshCaretLine() {
    Model().RefreshCaretLine();
}
void MainWindow::FocusEditor() {
    editor_->setFocus();
}

void MainWindow::SetGoToLineText(const std::u16string& text) {
    goto_box_->setText(QStr(text));
}

void MainWindow::ClearList() {
    const QSignalBlocker blocker(message_list_);
    message_list_->clear();
}

void MainWindow::AppendToList(const ListEntry& entry) {
    const QSignalBlocker blocker(message_list_);
    auto* item = new QListWidgetItem(QStr(entry.Text));
    if (entry.Line) item->setData(kListLineRole, QVariant::fromValue<qlonglong>(*entry.Line));
    if (entry.Highlight) item->setData(kListHighlightRole, QStr(*entry.Highlight));
    message_list_->addItem(item);
}

std::int32_t MainWindow::ListCount() const {
    return message_list_->count();
}
std::int32_t MainWindow::SelectedListIndex() const {
    return message_list_->currentRow();
}

void MainWindow::SelectListLine(std::int32_t index) {
    {
        const QSignalBlocker blocker(message_list_);
        message_list_->setCurrentRow(index);
        if (index < 0) message_list_->clearSelection();
    }
    // The handler runs also when the line was selected already, as a click would.
    OnListSelectionChanged();
}

}  // namespace qel::app
