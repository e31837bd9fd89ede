/*
 * Connects the editor model to Qt. Key, input-method, focus, resize, scroll-bar and tooltip events
 * become calls on editor_, and the model's requests (Repaint, ScrollBarsChanged, CaretPlaced,
 * clipboard, focus) are answered with Qt calls. Scroll positions live in the model: SyncScrollBars
 * copies them onto the bars with syncingBars_ set, so the bars' valueChanged handlers do not send
 * them back. A blink timer toggles the caret, which is drawn only while the widget has the focus.
 * Each repaint restarts a single-shot timer, so symbols are rescanned once edits pause.
 */
#include "editor/qt/editor_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleHints>
#include <QToolTip>

#include <algorithm>

#include "editor/qt/completion_popup.h"
#include "editor/qt/editor_font.h"

namespace qel {

namespace {

// Ctrl matters only for Tab, Z and Y. Ctrl+Z gives Z but a plain Z gives OtherKey, which is then
// typed as text; Ctrl+Tab gives OtherKey.
EditorKey MapKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Shift+Tab arrives as Backtab (with Shift); Ctrl+Tab is not the editor's.
            return ctrl ? EditorKey::OtherKey : EditorKey::Tab;
        case Qt::Key_Z:
            return ctrl ? EditorKey::Z : EditorKey::OtherKey;
        case Qt::Key_Y:
            return ctrl ? EditorKey::Y : EditorKey::OtherKey;
        case Qt::Key_Backspace:
            return EditorKey::Backspace;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return EditorKey::Enter;
        case Qt::Key_PageUp:
            return EditorKey::PageUp;
        case Qt::Key_PageDown:
            return EditorKey::PageDown;
        case Qt::Key_End:
            return EditorKey::End;
        case Qt::Key_Home:
            return EditorKey::Home;
        case Qt::Key_Left:
            return EditorKey::Left;
        case Qt::Key_Up:
            return EditorKey::Up;
        case Qt::Key_Right:
            return EditorKey::Right;
        case Qt::Key_Down:
            return EditorKey::Down;
        case Qt::Key_Insert:
            return EditorKey::Insert;
        case Qt::Key_Delete:
            return EditorKey::Delete;
        default:
            return EditorKey::OtherKey;
    }
}

// Ctrl or Alt combinations type nothing; both together are AltGr on some keyboards.
bool TypesText(Qt::KeyboardModifiers modifiers) {
    // Meta never types. Neither Ctrl nor Alt is plain typing, and both together is AltGr; Ctrl
    // alone or Alt alone types nothing.
    if (modifiers & Qt::MetaModifier) return false;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    return ctrl == alt;
}

std::u16string ToModel(const QString& text) {
    return text.toStdU16String();
}

// A key's text counts only when InsertableCharacters keeps some of it.
bool HasInsertableText(const QString& text) {
    return !InsertableCharacters(ToModel(text)).empty();
}

}  // namespace

EditorWidget::EditorWidget(Document& document, QWidget* parent)
    : QAbstractScrollArea(parent), editor_(document, this) {
    setWindowTitle(QStringLiteral("QEL"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    // The editor paints every pixel itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    // Single-shot and restarted by every Repaint, so a scan runs once kSymbolScanDelayMs has
    // passed since the last repaint. The first scan runs at once.
    symbolTimer_.setSingleShot(true);
    symbolTimer_.setInterval(kSymbolScanDelayMs);
    connect(&symbolTimer_, &QTimer::timeout, this, &EditorWidget::ScanSymbols);
    ScanSymbols();

    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            &EditorWidget::OnVerticalAction);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            &EditorWidget::OnHorizontalAction);
    // Positions set on the bars by other means (accessibility, styles) reach the model as
    // thumb moves.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Skips the values this widget sets itself and those the model already holds. The model
        // may adjust the value, so the bars are reset from it afterwards.
        if (!syncingBars_ && value != editor_.TopLine) {
            editor_.Scroll(qel::ScrollAxis::Vertical, ScrollRequest::ThumbTrack, value);
            SyncScrollBars();
        }
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!syncingBars_ && value != editor_.LeftColumn) {
            editor_.Scroll(qel::ScrollAxis::Horizontal, ScrollRequest::ThumbTrack, value);
            SyncScrollBars();
        }
    });
    connect(&blinkTimer_, &QTimer::timeout, this, [this] {
        // Only the caret rectangle is repainted on each toggle.
        blinkOn_ = !blinkOn_;
        viewport()->update(CaretRect());
    });

    // Runs last, once the timers and bar connections exist that the layout refresh may set off.
    ApplyEditorSettings();
}

EditorWidget::~EditorWidget() {
    // Clears the model's pointer back to this widget, which is being destroyed.
    editor_.View = nullptr;
}

void EditorWidget::ApplyEditorSettings() {
    settings_ = ReadEditorSettings(settings_);
    editor_.TabWidth = settings_.TabWidth;
    editor_.TextColour = static_cast<std::uint32_t>(settings_.TextColour);
    editor_.CommentColour = static_cast<std::uint32_t>(settings_.CommentColour);
    editor_.BackColour = static_cast<std::uint32_t>(settings_.BackColour);
    editor_.SelectedTextColour = static_cast<std::uint32_t>(settings_.SelectedTextColour);
    editor_.SelectedBackColour = static_cast<std::uint32_t>(settings_.SelectedBackColour);
    editor_.CaretLineColour = static_cast<std::uint32_t>(settings_.CaretLineColour);

    font_ =
        MakeEditorFont(settings_.FontHeight, settings_.FontWidth, settings_.Bold, settings_.Italic);
    // Cached advances belong to the previous font.
    advances_.clear();
    const QFontMetrics metrics(font_);
    // Both metrics are kept at 1 pixel or more; a negative leading adds nothing to the line
    // height.
    editor_.CharWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    editor_.LineHeight = std::max(1, metrics.height() + std::max(0, metrics.leading()));
    ascent_ = metrics.ascent();

    editor_.RefreshLayout(viewport()->width(), viewport()->height());
    // The caret keeps its place in the text but not its pixels when the font changes.
    if (hasCaret_) editor_.CaretFromColumn();
    editor_.Repaint();
}

bool EditorWidget::CaretVisible() const {
    // Hidden during the off half of a blink and when the caret's x lies inside the margin, which
    // happens when the caret column is scrolled off to the left.
    return hasCaret_ && editor_.CaretShown && blinkOn_ &&
           editor_.CaretWindowX >= editor_.MarginWidth();
}

QRect EditorWidget::CaretRect() const {
    // Two pixels wide and two pixels shorter than a row, never less than 1.
    return QRect(editor_.CaretWindowX, editor_.CaretWindowY, 2,
                 std::max(1, editor_.LineHeight - 2));
}

// --- Requests from the model -------------------------------------------------------------

void EditorWidget::Repaint() {
    viewport()->update();
    // Whatever the model repaints may have changed a declaration.
    symbolTimer_.start();
}

void EditorWidget::ScrollBarsChanged() {
    SyncScrollBars();
    // The word under an open list may have moved with the scroll.
    CompletionCheckPlace();
}

void EditorWidget::SyncScrollBars() {
    // While this is set, the valueChanged handlers ignore what the setters below emit.
    syncingBars_ = true;
    QScrollBar* v = verticalScrollBar();
    v->setRange(editor_.VerticalBar.Minimum, editor_.VerticalBar.MaxPosition());
    v->setPageStep(editor_.VerticalBar.Page);
    v->setSingleStep(1);
    v->setValue(editor_.TopLine);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(editor_.HorizontalBar.Minimum, editor_.HorizontalBar.MaxPosition());
    h->setPageStep(editor_.HorizontalBar.Page);
    h->setSingleStep(1);
    h->setValue(editor_.LeftColumn);
    syncingBars_ = false;
}

void EditorWidget::CaretPlaced(std::int32_t, std::int32_t, bool) {
    // Each caret move shows the caret solid again and lets the list check its place.
    RestartBlink();
    CompletionCheckPlace();
}

void EditorWidget::TakeFocus() {
    // A resize gives the editor the focus, but not from a panel that keeps it (a debugger
    // view the user is typing into whose dock was just moved or resized).
    if (resizing_) {
        for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
            // The focus widget or any of its ancestors can carry kKeepsFocusProperty.
            if (w->property(kKeepsFocusProperty).toBool()) return;
        }
    }
    setFocus(Qt::OtherFocusReason);
}

void EditorWidget::ShowLineNumber(std::int32_t number) {
    emit LineNumberShown(number);
}

std::u16string EditorWidget::ClipboardText() {
    return ToModel(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
}

void EditorWidget::SetClipboardText(std::u16string_view text) {
    // The model joins lines with CR LF; the platform's plain text uses LF.
    QString plain = QString::fromStdU16String(std::u16string(text));
    // Example: "a\r\nb" becomes "a\nb".
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QGuiApplication::clipboard()->setText(plain, QClipboard::Clipboard);
}

void EditorWidget::RestartBlink() {
    blinkOn_ = true;
    // The flash time is one full on-off cycle, so 1000 ms toggles every 500 ms. Without the focus,
    // or with a flash time of 0, the timer stops and the caret stays on.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasCaret_ && flash > 0) {
        blinkTimer_.start(flash / 2);
    } else {
        blinkTimer_.stop();
    }
    UpdateCaretArea();
}

void EditorWidget::UpdateCaretArea() {
    // The old rectangle is repainted to erase the caret, the new one to draw it.
    viewport()->update(paintedCaret_);
    paintedCaret_ = CaretRect();
    viewport()->update(paintedCaret_);
    // An open composition window follows the caret.
    if (QGuiApplication::focusObject() == this) {
        // Only while this widget is the input focus object.
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
    }
}

// --- Scroll bars --------------------------------------------------------------------------

void EditorWidget::OnVerticalAction(int action) {
    QScrollBar* bar = verticalScrollBar();
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            editor_.Scroll(qel::ScrollAxis::Vertical, ScrollRequest::LineUp);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            editor_.Scroll(qel::ScrollAxis::Vertical, ScrollRequest::LineDown);
            break;
        case QAbstractSlider::SliderPageStepSub:
            editor_.Scroll(qel::ScrollAxis::Vertical, ScrollRequest::PageUp);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            editor_.Scroll(qel::ScrollAxis::Vertical, ScrollRequest::PageDown);
            break;
        case QAbstractSlider::SliderToMinimum:
            editor_.Scroll(qel::ScrollAxis::Vertical, ScrollRequest::Top);
            break;
        case QAbstractSlider::SliderToMaximum:
            editor_.Scroll(qel::ScrollAxis::Vertical, ScrollRequest::Bottom);
            break;
        case QAbstractSlider::SliderMove:
            // A drag passes the slider's own position; the model clamps it.
            editor_.Scroll(qel::ScrollAxis::Vertical, ScrollRequest::ThumbTrack,
                           bar->sliderPosition());
            break;
        default:
            break;
    }
    // The bar settles where the model put the position.
    syncingBars_ = true;
    // Guarded like SyncScrollBars, so valueChanged does not send the position back as a second
    // thumb move.
    bar->setSliderPosition(editor_.TopLine);
    syncingBars_ = false;
}

void EditorWidget::OnHorizontalAction(int action) {
    QScrollBar* bar = horizontalScrollBar();
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            editor_.Scroll(qel::ScrollAxis::Horizontal, ScrollRequest::LineUp);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            editor_.Scroll(qel::ScrollAxis::Horizontal, ScrollRequest::LineDown);
            break;
        case QAbstractSlider::SliderPageStepSub:
            editor_.Scroll(qel::ScrollAxis::Horizontal, ScrollRequest::PageUp);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            editor_.Scroll(qel::ScrollAxis::Horizontal, ScrollRequest::PageDown);
            break;
        case QAbstractSlider::SliderMove:
            editor_.Scroll(qel::ScrollAxis::Horizontal, ScrollRequest::ThumbTrack,
                           bar->sliderPosition());
            break;
        // Horizontal has no ToMinimum or ToMaximum case, so those actions change nothing in the
        // model, and the slider is reset to LeftColumn below.
        default:
            break;
    }
    syncingBars_ = true;
    bar->setSliderPosition(editor_.LeftColumn);
    syncingBars_ = false;
}

// Left empty so QAbstractScrollArea does not shift the viewport's pixels itself.
void EditorWidget::scrollContentsBy(int, int) {
    // The model asks for a fresh paint once it has scrolled (Repaint).
}

// --- Events -------------------------------------------------------------------------------

bool EditorWidget::HandlesKey(const QKeyEvent& event) const {
    // Decides which keys the editor claims ahead of shortcuts: the completion keys, Escape while
    // the list is shown, Alt+Backspace as the only Alt-only key, any key MapKey knows when Alt is
    // up, and otherwise only keys whose text would insert something.
    if (IsCompletionShortcut(event)) return true;
    if (CompletionShown() && event.key() == Qt::Key_Escape) return true;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers & Qt::MetaModifier) return false;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const int key = event.key();
    if (alt && !ctrl) return key == Qt::Key_Backspace;  // Alt+Backspace undoes
    if (!alt && MapKey(key, modifiers) != EditorKey::OtherKey) return true;
    return TypesText(modifiers) && HasInsertableText(event.text());
}

bool EditorWidget::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Keys the editor acts on are its own, even where a menu shows the same
            // shortcut: the key then acts once, here.
            if (HandlesKey(*static_cast<QKeyEvent*>(event))) {
                // Accepting the override keeps the shortcut from firing; the key then arrives as a
                // KeyPress.
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                keyPressEvent(key);  // a tab is text here, not a focus move
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QAbstractScrollArea::event(event);
}

bool EditorWidget::focusNextPrevChild(bool) {
    // Tab never moves the focus out of the editor, in either direction.
    return false;
}

void EditorWidget::keyPressEvent(QKeyEvent* event) {
    // handlingKey_ is true for the whole handler and is restored on every return.
    const QScopedValueRollback handling(handlingKey_, true);
    // An open list gets the first look at each key.
    if (CompletionKeyPress(*event)) {
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    KeyModifiers keyModifiers;
    keyModifiers.Shift = modifiers & Qt::ShiftModifier;
    keyModifiers.Ctrl = modifiers & Qt::ControlModifier;
    keyModifiers.Alt = modifiers & Qt::AltModifier;
    // F12 with no modifier other than the keypad flag goes to the declaration at the caret;
    // Shift+F12 asks for the uses of the name at the caret and emits nothing when the caret is on
    // no name.
    if (event->key() == Qt::Key_F12 && !(modifiers & ~Qt::KeypadModifier)) {
        GoToDeclaration({editor_.CaretLine, editor_.CaretColumn});
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F12 && (modifiers & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
        if (const QString name = NameAtCaret(); !name.isEmpty()) emit UsesRequested(name);
        event->accept();
        return;
    }
    const EditorKey key = MapKey(event->key(), modifiers);
    // KeyDown sees every key, OtherKey too; text is typed only for keys that map to nothing and
    // pass TypesText.
    editor_.KeyDown(key, keyModifiers);
    const bool types = key == EditorKey::OtherKey && TypesText(modifiers);
    if (types) editor_.TypeText(ToModel(event->text()));
    // The list is told whether this key typed something insertable.
    CompletionAfterKey(key, types && HasInsertableText(event->text()));
    event->accept();
}

void EditorWidget::inputMethodEvent(QInputMethodEvent* event) {
    // Composed text never opens the list of names, nor keeps it.
    if (!event->commitString().isEmpty() || !event->preeditString().isEmpty()) CloseCompletion();
    // Each committed character is typed once, a Chinese character as one character.
    editor_.TypeText(ToModel(event->commitString()));
    // Repaints while the preedit text changes or is still showing: the caret's row, from the caret
    // to the right edge.
    if (preedit_ != event->preeditString() || !preedit_.isEmpty()) {
        const QRect before(editor_.CaretWindowX, editor_.CaretWindowY, viewport()->width(),
                           editor_.LineHeight);
        preedit_ = event->preeditString();
        viewport()->update(before);
    }
    event->accept();
}

QVariant EditorWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            // The composition window opens at the caret.
            return CaretRect().translated(viewport()->pos());
        case Qt::ImFont:
            return font_;
        case Qt::ImCursorPosition:
        case Qt::ImAnchorPosition:
            // Cursor and anchor are both the caret column and the current selection is empty, so
            // input methods are told of no selection. Positions count within the caret line, which
            // is the surrounding text.
            return editor_.CaretColumn;
        case Qt::ImSurroundingText:
            return QString::fromStdU16String(editor_.LineText(editor_.CaretLine));
        case Qt::ImCurrentSelection:
            return QString();
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhMultiLine | Qt::ImhNoPredictiveText);
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void EditorWidget::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // TakeFocus reads this while RefreshLayout runs.
    resizing_ = true;
    editor_.RefreshLayout(viewport()->width(), viewport()->height());
    resizing_ = false;
}

bool EditorWidget::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QPoint at = TextPositionAt(help->pos());
    // The debugger's word (a name with its value) first, else what the name is.
    QString tip = marks_ != nullptr && at.y() >= 0 ? marks_->ToolTip(at.y(), at.x()) : QString();
    if (tip.isEmpty()) tip = NameTip(help->pos());
    if (tip.isEmpty()) tip = CodeColumnTip(help->pos());
    if (tip.isEmpty()) {
        QToolTip::hideText();
        // The event is ignored when there is no tip, but true is still returned, so the base class
        // never handles the tooltip.
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), tip, viewport());
    }
    return true;
}

void EditorWidget::SetLineMarks(LineMarks* marks) {
    marks_ = marks;
    // Repainted so the new marks show at once.
    viewport()->update();
}

QRect EditorWidget::GutterRect() const {
    const int cw = editor_.CharWidth;
    // Eight character cells wide, the full height of the viewport.
    return QRect(0, 0, 8 * cw, viewport()->height());
}

QRect EditorWidget::MarkCell(int line) const {
    // As high as the row and as wide, at least a character, ending where the gutter ends:
    // it reaches into the blank cell after the line number.
    const int cw = editor_.CharWidth;
    const int height = std::max(1, editor_.LineHeight);
    const int width = std::max(cw, height);
    // With cw 8 and height 16 the cell is 16 wide at x 48; the line at TopLine + 2 has y 32.
    return QRect(8 * cw - width, (line - editor_.TopLine) * height, width, height);
}

QPoint EditorWidget::TextPositionAt(const QPoint& point) const {
    // x is in document pixels: columns scrolled off the left are added back.
    const int x = point.x() + editor_.LeftColumn * editor_.CharWidth;
    const int line = editor_.TopLine + point.y() / std::max(1, editor_.LineHeight);
    if (point.x() < editor_.MarginWidth() || line >= editor_.LineCount()) return QPoint(-1, -1);
    const auto length = static_cast<std::int32_t>(editor_.LineText(line).size());
    for (std::int32_t column = 0; column < length; ++column) {
        // The first column whose right edge passes x. With 8-pixel characters and x 20 pixels past
        // the margin, the widths 8 and 16 fail and 24 passes, so the column is 2. Points beyond
        // the end of the line give (-1, -1).
        if (editor_.MarginWidth() + editor_.PrefixWidth(line, column + 1) > x) {
            return QPoint(column, line);
        }
    }
    return QPoint(-1, -1);
}

// The base handlers would repaint the whole widget; only the caret needs it.
void EditorWidget::focusInEvent(QFocusEvent* event) {
    event->accept();
    hasCaret_ = true;
    // The caret's pixels are worked out again from its column when the focus returns.
    editor_.CaretFromColumn();
    RestartBlink();
}

void EditorWidget::focusOutEvent(QFocusEvent* event) {
    event->accept();
    // The list closes whenever the editor loses the focus.
    CloseCompletion();
    hasCaret_ = false;
    blinkTimer_.stop();
    UpdateCaretArea();
}

}  // namespace qel
