// The side panel: find, replace, replace all, go to line; the compile command and the
// message list it fills; the search's view of the editor and of the list.
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <limits>

#include "app/main_window.h"
#include "app/main_window_helpers.h"
#include "compiler/output.h"
#include "driver/driver.h"
#include "editor/editor.h"
#include "editor/qt/editor_widget.h"

namespace qel::app {

namespace {

// The 全部替换 button's row below the check boxes makes the find frame taller; the frames
// below it move down by as much (twips).
constexpr int kReplaceAllRow = 420;

// A control of the panel with its name, tool tip and place.
template <typename Widget>
Widget* Place(Widget* widget, const QString& name, const QString& tip, const QRect& place) {
    widget->setObjectName(name);
    widget->setToolTip(tip);
    widget->setGeometry(place);
    return widget;
}

}  // namespace

void MainWindow::BuildPanel(QWidget* client) {
    find_frame_ = new QGroupBox(QStringLiteral("查找与替换"), client);
    find_frame_->setObjectName(QStringLiteral("查找框架"));
    find_frame_->setGeometry(Tw(80), Tw(120), Tw(2775), Tw(1575 + kReplaceAllRow));

    find_button_ =
        Place(new QPushButton(QStringLiteral("查找"), find_frame_), QStringLiteral("查找按钮"),
              QStringLiteral("右击替换"), QRect(Tw(120), Tw(240), Tw(615), Tw(375)));

    find_box_ = Place(new QLineEdit(find_frame_), QStringLiteral("查找框"),
                      QStringLiteral("输入查找的文本"), QRect(Tw(840), Tw(277), Tw(1815), Tw(300)));

    replace_button_ =
        Place(new QPushButton(QStringLiteral("替换"), find_frame_), QStringLiteral("替换按钮"),
              QStringLiteral("右击查找"), QRect(Tw(120), Tw(720), Tw(615), Tw(375)));

    replace_box_ =
        Place(new QLineEdit(find_frame_), QStringLiteral("替换框"),
              QStringLiteral("输入替换的文本"), QRect(Tw(840), Tw(757), Tw(1815), Tw(300)));

    replace_all_button_ = Place(
        new QPushButton(QStringLiteral("全部替换"), find_frame_), QStringLiteral("全部替换按钮"),
        QStringLiteral("替换全部找到的文本"), QRect(Tw(120), Tw(1560), Tw(1335), Tw(375)));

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
    goto_frame_->setGeometry(Tw(80), Tw(1800 + kReplaceAllRow), Tw(2775), Tw(735));

    goto_button_ =
        Place(new QPushButton(QStringLiteral("跳行"), goto_frame_), QStringLiteral("跳行按钮"),
              QStringLiteral("快速跳到行"), QRect(Tw(120), Tw(240), Tw(615), Tw(375)));

    goto_box_ = new QLineEdit(QStringLiteral("1"), goto_frame_);
    goto_box_->setObjectName(QStringLiteral("跳行框"));
    goto_box_->setToolTip(QStringLiteral("输入跳到的行号"));
    goto_box_->setFont(SongFont(10.5));
    goto_box_->setGeometry(Tw(840), Tw(240), Tw(1815), Tw(375));

    message_frame_ = new QGroupBox(QStringLiteral("信息"), client);
    message_frame_->setObjectName(QStringLiteral("信息框架"));
    message_frame_->setGeometry(Tw(80), Tw(2640 + kReplaceAllRow), Tw(2775), Tw(2055));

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
    splitter_->setGeometry(Tw(3120), 0, Tw(135), Tw(5175));
    {
        QPalette p = splitter_->palette();
        p.setColor(QPalette::Window, p.color(QPalette::Inactive, QPalette::Mid));
        splitter_->setPalette(p);
    }

    connect(find_button_, &QPushButton::clicked, this, &MainWindow::FindClicked);
    connect(replace_button_, &QPushButton::clicked, this, &MainWindow::ReplaceClicked);
    connect(replace_all_button_, &QPushButton::clicked, this, &MainWindow::ReplaceAllClicked);
    connect(goto_button_, &QPushButton::clicked, this, &MainWindow::GoToLine);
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

    for (QObject* watched :
         std::initializer_list<QObject*>{find_box_, replace_box_, goto_box_, find_button_,
                                         replace_button_, splitter_, message_list_->viewport()}) {
        watched->installEventFilter(this);
    }
}

// --- Events of the panel ---------------------------------------------------------------

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (IsEditorInput(watched, type)) {
        NoteEditorInput();
        return false;
    }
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
            splitter_->raise();
            splitter_dragging_ = true;
            drag_start_x_ = mouse->position().toPoint().x();
            QPalette p = splitter_->palette();
            p.setColor(QPalette::Window, QColor(128, 128, 128));
            splitter_->setPalette(p);
            return true;
        }
        if (type == QEvent::MouseMove && splitter_dragging_) {
            DragSplitter(mouse->position().toPoint().x() - drag_start_x_);
            client_->update();
            return true;
        }
        if (type == QEvent::MouseButtonRelease && splitter_dragging_) {
            splitter_dragging_ = false;
            QPalette p = splitter_->palette();
            p.setColor(QPalette::Window, p.color(QPalette::Inactive, QPalette::Mid));
            splitter_->setPalette(p);
            LayoutControls();
            return true;
        }
        return false;
    }
    if (watched == message_list_->viewport() && type == QEvent::MouseButtonRelease) {
        // Let the list finish its own handling of the click first.
        const bool handled = QMainWindow::eventFilter(watched, event);
        OnListMouseReleased();
        return handled;
    }
    return QMainWindow::eventFilter(watched, event);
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
    for (const auto& line : result.MessageLines) AppendToList(line);
    return true;
}

namespace {

// Puts the caret on the line a message-list entry names (as a person counts, from 1).
void ShowNumberedLine(qel::Editor& model, std::int64_t number) {
    model.CaretLine = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(number - 1, 0, std::max(0, model.LineCount() - 1)));
    model.ShowCaretLine();
}

}  // namespace

void MainWindow::OnListSelectionChanged() {
    QListWidgetItem* item = message_list_->currentItem();
    const auto number =
        item ? LeadingLineNumber(item->text().toStdU16String()) : std::optional<std::int64_t>();
    if (!number) {
        FocusEditor();
        return;
    }
    ShowNumberedLine(Model(), *number);
}

void MainWindow::OnListMouseReleased() {
    QListWidgetItem* item = message_list_->currentItem();
    const std::u16string text = item ? item->text().toStdU16String() : std::u16string();
    const auto number = LeadingLineNumber(text);
    if (!number) {
        FocusEditor();
        return;
    }
    ShowNumberedLine(Model(), *number);
    const std::u16string first = message_list_->item(0)->text().toStdU16String();
    const std::u16string what = HighlightTextFor(first, text, find_box_->text().toStdU16String());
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

void MainWindow::AppendToList(const std::u16string& text) {
    const QSignalBlocker blocker(message_list_);
    message_list_->addItem(QStr(text));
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
