// The main window's status bar (caret line and column, the file's encoding, the note on a
// file not written yet) and its caption, which marks unsaved changes.
#include <QEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include "app/form1.h"
#include "app/form1_helpers.h"
#include "editor/editor.h"
#include "editor/qt/editor_widget.h"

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

}  // namespace

void Form1::BuildStatusBar() {
    position_label_ = new QLabel(this);
    position_label_->setObjectName(QStringLiteral("位置"));
    encoding_label_ = new QLabel(this);
    encoding_label_->setObjectName(QStringLiteral("编码"));
    encoding_label_->setToolTip(QStringLiteral("文件的编码,保存时不变"));
    new_file_label_ = new QLabel(QStringLiteral("新文件"), this);
    new_file_label_->setObjectName(QStringLiteral("新文件提示"));
    new_file_label_->setToolTip(QStringLiteral("文件尚未保存到磁盘,第一次保存时创建"));
    statusBar()->addWidget(new_file_label_);
    statusBar()->addPermanentWidget(position_label_);
    statusBar()->addPermanentWidget(encoding_label_);

    status_timer_ = new QTimer(this);
    status_timer_->setSingleShot(true);
    status_timer_->setInterval(0);
    connect(status_timer_, &QTimer::timeout, this, &Form1::RefreshStatus);
    WatchEditorInput();
}

void Form1::WatchEditorInput() {
    // The editor changes the caret and the text on its own input, and the panel, the
    // menus and the message list change them through its model; either way the editor
    // repaints. After its input and paint events the status is brought up to date, once
    // for all events that arrive together.
    editor_->installEventFilter(this);
    editor_->viewport()->installEventFilter(this);
}

bool Form1::IsEditorInput(QObject* watched, QEvent::Type type) const {
    if (watched != editor_ && watched != editor_->viewport()) return false;
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::Paint:
            return true;
        default:
            return false;
    }
}

void Form1::NoteEditorInput() {
    status_timer_->start();
}

QString Form1::PositionText() const {
    const qel::Editor& model = Model();
    return QStringLiteral("行 %1, 列 %2")
        .arg(model.CaretLine + 1)
        .arg(CharacterCount(model.LineText(model.CaretLine), model.CaretColumn) + 1);
}

QString Form1::EncodingText() const {
    return encoding_ == TextEncoding::Gbk ? QStringLiteral("GBK") : QStringLiteral("UTF-8");
}

void Form1::RefreshStatus() {
    if (!editor_ || !position_label_) return;
    position_label_->setText(PositionText());
    encoding_label_->setText(EncodingText());
    new_file_label_->setVisible(new_file_);
    SetCaption();
    // Every change of the text passes here (the editor repaints after it).
    recovery_->Changed(TextStamp());
}

void Form1::SetCaption() {
    QString caption = WindowCaption(current_file_);
    if (IsModified()) caption += QStringLiteral(" *");
    if (caption != windowTitle()) setWindowTitle(caption);
}

}  // namespace qel::app
