// Name completion in the editor window: when the list of names opens, what the keys do
// while it is open, where it stands and what closes it. The list never has the focus; the
// editor hands it the keys that move through it.
#include <QKeyEvent>

#include <utility>

#include "editor/qt/completion_popup.h"
#include "editor/qt/editor_widget.h"

namespace qel {

namespace {

// Keys after which the list follows the word; any other editing or movement key closes it.
bool KeepsCompletion(EditorKey key) {
    switch (key) {
        case EditorKey::OtherKey:
        case EditorKey::Backspace:
        case EditorKey::Delete:
        case EditorKey::Left:
        case EditorKey::Right:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool EditorWidget::CompletionShown() const {
    return completionState_.has_value();
}

QStringList EditorWidget::CompletionNames() const {
    return CompletionShown() ? completion_->Names() : QStringList();
}

QString EditorWidget::CompletionChosen() const {
    return CompletionShown() ? completion_->CurrentName() : QString();
}

bool EditorWidget::CompletionKeyPress(const QKeyEvent& event) {
    if (IsCompletionShortcut(event)) {
        OpenCompletion();
        return true;
    }
    if (!CompletionShown() || (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    switch (event.key()) {
        case Qt::Key_Up:
            completion_->Step(-1);
            return true;
        case Qt::Key_Down:
            completion_->Step(1);
            return true;
        case Qt::Key_PageUp:
            completion_->Step(-completion_->PageRows());
            return true;
        case Qt::Key_PageDown:
            completion_->Step(completion_->PageRows());
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ChooseCompletion(completion_->CurrentName());
            return true;
        case Qt::Key_Escape:
            CloseCompletion();
            return true;
        default:
            return false;
    }
}

void EditorWidget::CompletionAfterKey(EditorKey key, bool typed) {
    if (CompletionShown()) {
        if (!KeepsCompletion(key)) {
            CloseCompletion();
            return;
        }
        const CompletionState before = *completionState_;
        std::optional<CompletionState> now = CompletionOnSameWord();
        // The list stays with its word: closed once the caret left it, the word was
        // deleted, or the only name left is the one typed.
        if (!now || (now->Word.Prefix.empty() && !before.Word.Prefix.empty()) ||
            (CompletionIsTyped(*now) && now->Word.Prefix != before.Word.Prefix)) {
            CloseCompletion();
            return;
        }
        completionState_ = std::move(now);
        ShowCompletion();
        return;
    }
    if (!typed) return;
    // Gathering candidates costs milliseconds among many names: a word of fewer than two
    // characters, typed at every key, is turned away before that.
    const std::optional<CompletionWord> word =
        CompletionWordAt(editor_.LineText(editor_.CaretLine), editor_.CaretColumn);
    if (!word || CompletionLength(word->Prefix) < 2) return;
    std::optional<CompletionState> state = CompleteAtCaret(editor_, symbols_.Symbols());
    if (!state || CompletionIsTyped(*state)) return;
    completionState_ = std::move(state);
    ShowCompletion();
}

std::optional<CompletionState> EditorWidget::CompletionOnSameWord() const {
    if (!completionState_) return std::nullopt;
    std::optional<CompletionState> now = CompleteAtCaret(editor_, symbols_.Symbols());
    if (!now || now->Line != completionState_->Line ||
        now->Word.Start != completionState_->Word.Start) {
        return std::nullopt;
    }
    return now;
}

void EditorWidget::RefreshCompletion() {
    if (!completionState_) return;
    completionState_ = CompletionOnSameWord();
    if (!completionState_) {
        CloseCompletion();
        return;
    }
    ShowCompletion();
}

void EditorWidget::OpenCompletion() {
    completionState_ = CompleteAtCaret(editor_, symbols_.Symbols());
    if (!completionState_) {
        CloseCompletion();
        return;
    }
    ShowCompletion();
}

void EditorWidget::ShowCompletion() {
    if (completion_ == nullptr) {
        completion_ = new CompletionPopup(this);
        connect(completion_, &CompletionPopup::Chosen, this, &EditorWidget::ChooseCompletion);
        // The list is a window of its own: when the editor's window moves it would stay.
        window()->installEventFilter(this);
    }
    completion_->setFont(font_);
    completion_->SetNames(completionState_->Candidates);
    // Under the word's first character, where the name will start.
    const CompletionState& state = *completionState_;
    const int x = editor_.MarginWidth() - editor_.LeftColumn * editor_.CharWidth +
                  editor_.PrefixWidth(state.Line, state.Word.Start);
    const int y = (state.Line - editor_.TopLine) * editor_.LineHeight;
    const QRect word(viewport()->mapToGlobal(QPoint(x, y)),
                     QSize(editor_.CharWidth, editor_.LineHeight));
    completionTop_ = editor_.TopLine;
    completionLeft_ = editor_.LeftColumn;
    completion_->ShowAt(word);
}

void EditorWidget::CloseCompletion() {
    completionState_.reset();
    if (completion_ != nullptr) completion_->hide();
}

void EditorWidget::ChooseCompletion(const QString& name) {
    // The text may have changed behind the list's back (a menu command): the word at the
    // caret now is the one replaced, if it is still the word the list was opened on.
    const std::optional<CompletionState> now = CompletionOnSameWord();
    CloseCompletion();
    if (name.isEmpty() || !now) return;
    qel::AcceptCompletion(editor_, *now, name.toStdU16String());
    editor_.AfterKeyStep();
}

bool EditorWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && CompletionShown()) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Hide:
            case QEvent::WindowStateChange:
            case QEvent::WindowDeactivate:
                CloseCompletion();
                break;
            default:
                break;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void EditorWidget::CompletionCheckPlace() {
    if (!completionState_ || handlingKey_) return;
    const CompletionState& state = *completionState_;
    const bool scrolled =
        editor_.TopLine != completionTop_ || editor_.LeftColumn != completionLeft_;
    const bool away = editor_.CaretLine != state.Line || editor_.CaretColumn < state.Word.Start;
    if (scrolled || away) CloseCompletion();
}

}  // namespace qel
