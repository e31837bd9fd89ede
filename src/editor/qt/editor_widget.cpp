#include "editor/qt/editor_widget.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>

#include "editor/qt/editor_font.h"

namespace qel {

namespace {

// Colours of the line-number cells: the classic scroll-bar grey, framed in mid grey, with
// black numbers.
const QColor kMarginCellColour(200, 200, 200);
const QColor kMarginFrameColour(128, 128, 128);
const QColor kMarginNumberColour(0, 0, 0);

// The widths the window reports are 15-bit values, as the model expects everywhere.
int Low15(int value) {
    return value & 0x7FFF;
}

qint64 NextTabStop(qint64 x, int tabStop) {
    return tabStop > 0 ? (x / tabStop + 1) * tabStop : x;
}

// A long piece of text (a log line or a binary file opened by mistake can hold millions of
// characters) is shaped as a whole only up to this length; after that its characters are
// measured one by one with their advances cached, and drawn only while they can be seen.
// Shaping the whole piece for every caret placement and every repaint made the window
// hang for minutes. Nothing that far right can be shown anyway: the horizontal scroll
// range ends at 1024 columns.
constexpr qsizetype kShapedLength = 1024;
// At most this many characters after the shaped part are drawn per piece (characters of
// no width never get past the right edge).
constexpr qsizetype kDrawnAfterShaped = 4096;

// The first n characters ("" for n <= 0, all of s when n is past its end).
QStringView First(QStringView s, qsizetype n) {
    return n <= 0 ? QStringView() : s.first(std::min(n, s.size()));
}
// The characters from column c to the end ("" when c is past the end).
QStringView From(QStringView s, qsizetype c) {
    c = std::max<qsizetype>(c, 0);
    return c >= s.size() ? QStringView() : s.sliced(c);
}

EditorKey MapKey(int key) {
    switch (key) {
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

// The text a key press types: Shift+Tab types a tab as Tab does.
QString TypedText(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Backtab || event.key() == Qt::Key_Tab) return QStringLiteral("\t");
    return event.text();
}

// Ctrl or Alt combinations type nothing; both together are AltGr on some keyboards.
bool TypesText(Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::MetaModifier) return false;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    return ctrl == alt;
}

bool HasInsertableText(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return IsInsertableCharacter(c.unicode()); });
}

std::u16string ToModel(const QString& text) {
    return text.toStdU16String();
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

    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            &EditorWidget::OnVerticalAction);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            &EditorWidget::OnHorizontalAction);
    // Positions set on the bars by other means (accessibility, styles) reach the model as
    // thumb moves.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!syncingBars_ && value != editor_.TopLine) {
            editor_.VerticalScroll(ScrollRequest::ThumbTrack, value);
            SyncScrollBars();
        }
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!syncingBars_ && value != editor_.LeftColumn) {
            editor_.HorizontalScroll(ScrollRequest::ThumbTrack, value);
            SyncScrollBars();
        }
    });
    connect(&blinkTimer_, &QTimer::timeout, this, [this] {
        blinkOn_ = !blinkOn_;
        viewport()->update(CaretRect());
    });

    ApplyEditorSettings();
}

EditorWidget::~EditorWidget() {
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
    advances_.clear();
    const QFontMetrics metrics(font_);
    editor_.CharWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    editor_.LineHeight = std::max(1, metrics.height() + std::max(0, metrics.leading()));
    ascent_ = metrics.ascent();

    editor_.RefreshLayout(viewport()->width(), viewport()->height());
    // The caret keeps its place in the text but not its pixels when the font changes.
    if (hasCaret_) editor_.CaretFromColumn();
    editor_.RepaintWholeWindow();
    viewport()->update();
}

bool EditorWidget::CaretVisible() const {
    return hasCaret_ && editor_.CaretShown && blinkOn_ &&
           editor_.CaretWindowX >= editor_.MarginWidth();
}

QRect EditorWidget::CaretRect() const {
    return QRect(editor_.CaretWindowX, editor_.CaretWindowY, 2,
                 std::max(1, editor_.LineHeight - 2));
}

// --- Measuring and drawing --------------------------------------------------------------

qint64 EditorWidget::TabbedWidth(QStringView text, int tabStop) const {
    const QFontMetrics metrics(font_);
    qint64 x = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\t') {
            if (i > start)
                x += PieceExtent(nullptr, x, 0, text.sliced(start, i - start), metrics, 0);
            if (i < text.size()) x = NextTabStop(x, tabStop);
            start = i + 1;
        }
    }
    return x;
}

std::int32_t EditorWidget::MeasureText(std::u16string_view text, std::int32_t tabStopPixels) {
    return Low15(static_cast<int>(
        TabbedWidth(QStringView(text.data(), static_cast<qsizetype>(text.size())), tabStopPixels) &
        0x7FFF));
}

int EditorWidget::CharAdvance(QStringView character, const QFontMetrics& metrics) const {
    if (character.size() != 1) return metrics.horizontalAdvance(character.toString());
    if (advances_.empty()) advances_.assign(0x10000, -1);
    int& advance = advances_[character[0].unicode()];
    if (advance < 0) advance = std::max(0, metrics.horizontalAdvance(character.toString()));
    return advance;
}

qint64 EditorWidget::PieceExtent(QPainter* painter, qint64 x, int top, QStringView piece,
                                 const QFontMetrics& metrics, qint64 right) const {
    qsizetype shaped = std::min(piece.size(), kShapedLength);
    if (shaped < piece.size() && piece[shaped - 1].isHighSurrogate()) ++shaped;
    const QString head = piece.first(shaped).toString();
    const int headWidth = metrics.horizontalAdvance(head);
    if (painter && x <= right && x + headWidth >= 0) {
        painter->drawText(static_cast<int>(x), top + ascent_, head);
    }
    qint64 cur = x + headWidth;
    qsizetype drawn = 0;
    for (qsizetype i = shaped; i < piece.size();) {
        const qsizetype length =
            piece[i].isHighSurrogate() && i + 1 < piece.size() && piece[i + 1].isLowSurrogate() ? 2
                                                                                                : 1;
        const QStringView character = piece.sliced(i, length);
        const int advance = CharAdvance(character, metrics);
        if (painter && cur <= right && cur + advance >= 0 && drawn < kDrawnAfterShaped) {
            painter->drawText(static_cast<int>(cur), top + ascent_, character.toString());
            ++drawn;
        }
        cur += advance;
        i += length;
    }
    return cur - x;
}

int EditorWidget::DrawTabbed(QPainter& painter, int origin, int x, int top, QStringView text,
                             const QColor& colour) const {
    const QFontMetrics metrics(font_);
    const int tabStop = editor_.TabStopPixels();
    const qint64 right = viewport()->width();
    painter.setPen(colour);
    qint64 cur = x;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\t') {
            if (i > start) {
                // Pieces right of the window are only measured.
                QPainter* target = cur <= right ? &painter : nullptr;
                cur += PieceExtent(target, cur, top, text.sliced(start, i - start), metrics, right);
            }
            // Tabs fall on the grid counted from the line's first character.
            if (i < text.size()) cur = origin + NextTabStop(cur - origin, tabStop);
            start = i + 1;
        }
    }
    return Low15(static_cast<int>((cur - x) & 0x7FFF));
}

void EditorWidget::PaintMargin(QPainter& painter, int line, int top) const {
    const int cw = editor_.CharWidth;
    const QRect cell(0, top, 7 * cw, editor_.LineHeight);
    painter.fillRect(cell, kMarginCellColour);
    painter.setPen(kMarginFrameColour);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(cell.adjusted(0, 0, -1, -1));
    // Right-aligned in five characters; a longer number shows its last five digits.
    const QString number = QString::number(static_cast<qint64>(line) + 1).right(5);
    painter.setPen(kMarginNumberColour);
    painter.drawText(cw, top + 1 + ascent_, number.rightJustified(5, u' '));
}

void EditorWidget::PaintRow(QPainter& painter, int line, const QRect& row,
                            const QRegion& textArea) const {
    QRegion clip = textArea.intersected(row);
    painter.setClipRegion(clip);
    painter.fillRect(row, ColourFromValue(line == editor_.CaretLine ? editor_.CaretLineColour
                                                                    : editor_.BackColour));
    if (line >= editor_.LineCount() || line < 0) return;

    const QString lineText = QString::fromStdU16String(editor_.LineText(line));
    const QStringView text(lineText);
    const int left = row.left();
    const int top = row.top();
    const int height = row.height();
    const QColor selectedText = ColourFromValue(editor_.SelectedTextColour);
    const QColor selectedBack = ColourFromValue(editor_.SelectedBackColour);
    auto width = [this](QStringView s) {
        return static_cast<int>(editor_.MeasureText(std::u16string_view(
            reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()))));
    };

    // The line in its normal colours: text up to the first ";", the comment from there.
    auto drawLine = [&] {
        painter.setClipRegion(clip);
        const qsizetype semicolon = text.indexOf(u';');
        const QColor textColour = ColourFromValue(editor_.TextColour);
        if (semicolon >= 0) {
            const int w = DrawTabbed(painter, left, left, top, First(text, semicolon), textColour);
            painter.setClipRegion(clip.subtracted(QRect(left, top, w, height)));
            DrawTabbed(painter, left, left, top, text, ColourFromValue(editor_.CommentColour));
        } else {
            DrawTabbed(painter, left, left, top, text, textColour);
        }
    };
    // Selected characters from x1 to x2, then the rest of the line around them.
    auto drawSelected = [&](int x1, int x2, QStringView selected) {
        if (x2 > x1) painter.fillRect(QRect(x1, top, x2 - x1, height), selectedBack);
        DrawTabbed(painter, left, x1, top, selected, selectedText);
        if (x2 > x1) clip = clip.subtracted(QRect(x1, top, x2 - x1, height));
        drawLine();
    };

    const int startLine = editor_.SelectionStartLine;
    const int endLine = editor_.SelectionEndLine;
    const int startColumn = editor_.SelectionStartColumn;
    const int endColumn = editor_.SelectionEndColumn;
    if (line < startLine || line > endLine) {
        drawLine();
    } else if (startLine < line && line < endLine) {
        const int w = width(text);
        if (w > 0) painter.fillRect(QRect(left, top, w, height), selectedBack);
        DrawTabbed(painter, left, left, top, text, selectedText);
    } else if (line == startLine && line == endLine) {
        const int x1 = left + width(First(text, startColumn));
        const int x2 = left + width(First(text, endColumn));
        drawSelected(x1, x2, First(From(text, startColumn), endColumn - startColumn));
    } else if (line == startLine) {
        const int x1 = left + width(First(text, startColumn));
        const int x2 = left + width(text);
        drawSelected(x1, x2, From(text, startColumn));
    } else {
        const QStringView head = First(text, endColumn);
        drawSelected(left, left + width(head), head);
    }
}

void EditorWidget::PaintCaret(QPainter& painter) const {
    if (!CaretVisible()) return;
    // A solid block that inverts what is under it, like a system caret.
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.fillRect(CaretRect(), Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void EditorWidget::PaintPreedit(QPainter& painter) const {
    if (preedit_.isEmpty() || !hasCaret_) return;
    // Text being composed by the input method, shown at the caret until it is committed.
    const QFontMetrics metrics(font_);
    const QRect box(editor_.CaretWindowX, editor_.CaretWindowY,
                    metrics.horizontalAdvance(preedit_) + 2, editor_.LineHeight);
    painter.fillRect(box, ColourFromValue(editor_.BackColour));
    painter.setPen(ColourFromValue(editor_.TextColour));
    painter.drawText(box.left() + 1, box.top() + ascent_, preedit_);
    painter.drawLine(box.left(), box.bottom(), box.right(), box.bottom());
}

void EditorWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setFont(font_);
    const int lineHeight = std::max(1, editor_.LineHeight);
    const int cw = editor_.CharWidth;
    const int margin = editor_.MarginWidth();
    const int clientWidth = viewport()->width();
    const int clientHeight = viewport()->height();
    const QRect area = event->rect();
    // The rows the paint rectangle touches, both ends included.
    const int first = editor_.TopLine + area.top() / lineHeight;
    const int last = editor_.TopLine + (area.top() + area.height()) / lineHeight;
    lastPainted_ = {first, last};
    ++paintCount_;

    for (int line = first; line <= last; ++line) {
        PaintMargin(painter, line, (line - editor_.TopLine) * lineHeight);
    }
    painter.fillRect(QRect(7 * cw, 0, cw, clientHeight), ColourFromValue(editor_.BackColour));

    // From here on the margin stays as painted.
    const QRegion textArea(margin, 0, std::max(0, clientWidth - margin), clientHeight);
    const int rowLeft = (8 - editor_.LeftColumn) * cw;
    for (int line = first; line <= last; ++line) {
        const int top = (line - editor_.TopLine) * lineHeight;
        const QRect row(rowLeft, top, std::max(0, clientWidth - rowLeft), lineHeight);
        PaintRow(painter, line, row, textArea);
    }
    painter.setClipRegion(textArea);
    PaintPreedit(painter);
    PaintCaret(painter);
}

// --- Requests from the model -------------------------------------------------------------

void EditorWidget::Repaint(RepaintArea, const PixelRect& rect) {
    const QRect r(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
    if (r.width() > 0 && r.height() > 0) viewport()->update(r);
}

void EditorWidget::ScrollPicture(std::int32_t dx, std::int32_t dy, bool textAreaOnly) {
    // The caret pixels travel with the picture; repaint where they land and where the
    // caret is now, in case the two differ.
    const QRect movedCaret = paintedCaret_.translated(dx, dy);
    if (textAreaOnly) {
        const int margin = editor_.MarginWidth();
        viewport()->scroll(
            dx, 0,
            QRect(margin, 0, std::max(0, viewport()->width() - margin), viewport()->height()));
    } else {
        viewport()->scroll(dx, dy);
    }
    viewport()->update(movedCaret);
    UpdateCaretArea();
}

void EditorWidget::ScrollBarsChanged() {
    SyncScrollBars();
}

void EditorWidget::SyncScrollBars() {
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
    RestartBlink();
}

void EditorWidget::TakeFocus() {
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
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QGuiApplication::clipboard()->setText(plain, QClipboard::Clipboard);
}

void EditorWidget::RestartBlink() {
    blinkOn_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasCaret_ && flash > 0) {
        blinkTimer_.start(flash / 2);
    } else {
        blinkTimer_.stop();
    }
    UpdateCaretArea();
}

void EditorWidget::UpdateCaretArea() {
    viewport()->update(paintedCaret_);
    paintedCaret_ = CaretRect();
    viewport()->update(paintedCaret_);
    // An open composition window follows the caret.
    if (QGuiApplication::focusObject() == this) {
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
    }
}

// --- Scroll bars --------------------------------------------------------------------------

void EditorWidget::OnVerticalAction(int action) {
    QScrollBar* bar = verticalScrollBar();
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            editor_.VerticalScroll(ScrollRequest::LineUp);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            editor_.VerticalScroll(ScrollRequest::LineDown);
            break;
        case QAbstractSlider::SliderPageStepSub:
            editor_.VerticalScroll(ScrollRequest::PageUp);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            editor_.VerticalScroll(ScrollRequest::PageDown);
            break;
        case QAbstractSlider::SliderToMinimum:
            editor_.VerticalScroll(ScrollRequest::Top);
            break;
        case QAbstractSlider::SliderToMaximum:
            editor_.VerticalScroll(ScrollRequest::Bottom);
            break;
        case QAbstractSlider::SliderMove:
            editor_.VerticalScroll(ScrollRequest::ThumbTrack, bar->sliderPosition());
            break;
        default:
            break;
    }
    // The bar settles where the model put the position.
    syncingBars_ = true;
    bar->setSliderPosition(editor_.TopLine);
    syncingBars_ = false;
}

void EditorWidget::OnHorizontalAction(int action) {
    QScrollBar* bar = horizontalScrollBar();
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            editor_.HorizontalScroll(ScrollRequest::LineUp);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            editor_.HorizontalScroll(ScrollRequest::LineDown);
            break;
        case QAbstractSlider::SliderPageStepSub:
            editor_.HorizontalScroll(ScrollRequest::PageUp);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            editor_.HorizontalScroll(ScrollRequest::PageDown);
            break;
        case QAbstractSlider::SliderMove:
            editor_.HorizontalScroll(ScrollRequest::ThumbTrack, bar->sliderPosition());
            break;
        default:
            break;
    }
    syncingBars_ = true;
    bar->setSliderPosition(editor_.LeftColumn);
    syncingBars_ = false;
}

void EditorWidget::scrollContentsBy(int, int) {
    // The model moves the picture itself (ScrollPicture).
}

// --- Events -------------------------------------------------------------------------------

bool EditorWidget::HandlesKey(const QKeyEvent& event) const {
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers & Qt::MetaModifier) return false;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const int key = event.key();
    if (alt && !ctrl) return key == Qt::Key_Backspace;  // Alt+Backspace undoes
    if (!alt && MapKey(key) != EditorKey::OtherKey) return true;
    return TypesText(modifiers) && HasInsertableText(TypedText(event));
}

bool EditorWidget::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Keys the editor acts on are its own, even where a menu shows the same
            // shortcut: the key then acts once, here.
            if (HandlesKey(*static_cast<QKeyEvent*>(event))) {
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
    return false;
}

void EditorWidget::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    KeyModifiers keyModifiers;
    keyModifiers.Shift = modifiers & Qt::ShiftModifier;
    keyModifiers.Ctrl = modifiers & Qt::ControlModifier;
    keyModifiers.Alt = modifiers & Qt::AltModifier;
    const EditorKey key = MapKey(event->key());
    editor_.KeyDown(key, keyModifiers);
    if (key == EditorKey::OtherKey && TypesText(modifiers)) {
        const QString text = TypedText(*event);
        for (QChar c : text) {
            if (IsInsertableCharacter(c.unicode())) editor_.TypeCharacter(c.unicode());
        }
    }
    event->accept();
}

void EditorWidget::inputMethodEvent(QInputMethodEvent* event) {
    // Each committed character is typed once, a Chinese character as one character.
    for (QChar c : event->commitString()) {
        if (IsInsertableCharacter(c.unicode())) editor_.TypeCharacter(c.unicode());
    }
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
    editor_.RefreshLayout(viewport()->width(), viewport()->height());
}

void EditorWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        editor_.MouseDown(p.x(), p.y());
    }
    event->accept();
}

void EditorWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // No double-click action: the second press is a press like the first.
    mousePressEvent(event);
}

void EditorWidget::mouseMoveEvent(QMouseEvent* event) {
    // Dragging is the left button alone, without Shift or Ctrl.
    if (event->buttons() == Qt::LeftButton &&
        !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
        const QPoint p = event->position().toPoint();
        editor_.MouseDrag(p.x(), p.y());
    }
    event->accept();
}

void EditorWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        editor_.MouseUp();
    } else if (event->button() == Qt::RightButton) {
        emit PopupMenuRequested(event->globalPosition().toPoint());
    }
    event->accept();
}

void EditorWidget::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // Each step scrolls four lines, whatever its size; a sideways wheel or an event without
    // rotation (the start or end of a touchpad gesture) scrolls nothing.
    if (delta != 0) editor_.MouseWheel(delta);
    event->accept();
}

// The base handlers would repaint the whole widget; only the caret needs it.
void EditorWidget::focusInEvent(QFocusEvent* event) {
    event->accept();
    hasCaret_ = true;
    editor_.CaretFromColumn();
    RestartBlink();
}

void EditorWidget::focusOutEvent(QFocusEvent* event) {
    event->accept();
    hasCaret_ = false;
    blinkTimer_.stop();
    UpdateCaretArea();
}

}  // namespace qel
