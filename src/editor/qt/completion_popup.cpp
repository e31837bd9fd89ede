/*
 * Fills, sizes and places the list of completion names, and turns a mouse press on a name into a
 * choice. SetNames refills the list while keeping the chosen row on the same name; Fitting
 * measures the names held now, and ShowAt uses that size to place the window under or above the
 * word and inside the screen. Step and PageRows serve the moving keys the editor forwards, since
 * the window itself never takes the focus.
 */
#include "editor/qt/completion_popup.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>

namespace qel {

namespace {

// Rows shown at once before the list scrolls; Fitting and PageRows both use it.
constexpr int kMaxRows = 8;
// Filling and measuring a list costs time on every key; nobody scrolls through more names
// than this, they type on.
constexpr std::size_t kMaxNames = 300;
// Pixel bounds for the width Fitting returns, however short or long the names are.
constexpr int kMinWidth = 120;
constexpr int kMaxWidth = 420;

}  // namespace

// The keypad flag is dropped first. For "/" only Alt may remain once Shift is set aside, so
// Alt+Shift+/ opens the list but Ctrl+Alt+/ does not. Space needs Ctrl alone.
bool IsCompletionShortcut(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (event.key() == Qt::Key_Slash) return (modifiers & ~Qt::ShiftModifier) == Qt::AltModifier;
    if (event.key() == Qt::Key_Space) return modifiers == Qt::ControlModifier;
    return false;
}

CompletionPopup::CompletionPopup(QWidget* owner) : QListWidget(owner) {
    // A tooltip-like window: no frame, no task bar entry, never activated, so the editor
    // keeps the keyboard focus and its input method.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUniformItemSizes(true);
    setFrameShape(QFrame::Box);
}

void CompletionPopup::SetNames(const std::vector<std::u16string>& names) {
    // Read before clear(), which drops the current item.
    const QString current = CurrentName();
    clear();
    int row = 0;
    const std::size_t shown = std::min(names.size(), kMaxNames);
    for (std::size_t i = 0; i < shown; ++i) {
        const QString text = QString::fromStdU16String(names[i]);
        // count() before addItem is the index the new item gets.
        if (text == current) row = count();
        addItem(text);
    }
    // Row 0 when the earlier name is no longer in the list.
    if (count() > 0) setCurrentRow(row);
}

QStringList CompletionPopup::Names() const {
    QStringList names;
    for (int i = 0; i < count(); ++i) names.append(item(i)->text());
    return names;
}

QString CompletionPopup::CurrentName() const {
    const QListWidgetItem* chosen = currentItem();
    return chosen == nullptr ? QString() : chosen->text();
}

void CompletionPopup::Step(int rows) {
    if (count() == 0) return;
    // Clamped to the list: from row 2 of 5, Step(-8) lands on 0 and Step(8) on 4.
    setCurrentRow(std::clamp(currentRow() + rows, 0, count() - 1));
}

int CompletionPopup::PageRows() const {
    // One row fewer than are shown, and at least 1: eight or more names give 7, a single name
    // gives 1.
    return std::max(1, std::min(count(), kMaxRows) - 1);
}

QSize CompletionPopup::Fitting() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i) {
        widest = std::max(widest, metrics.horizontalAdvance(item(i)->text()));
    }
    // The font height is the floor, which also covers the case where there is no row 0 to measure.
    const int rowHeight = std::max(sizeHintForRow(0), metrics.height());
    const int rows = std::clamp(count(), 1, kMaxRows);
    const int frame = 2 * frameWidth();
    // The bar's width counts only when there are more rows than kMaxRows, which is when
    // ScrollBarAsNeeded shows it.
    const int bar = count() > kMaxRows ? verticalScrollBar()->sizeHint().width() : 0;
    // A 90-pixel name with a 1-pixel frame gives 90 + 16 + 0 + 2 = 108, which is raised to 120.
    const int width = std::clamp(widest + 16 + bar + frame, kMinWidth, kMaxWidth);
    return {width, rows * rowHeight + frame};
}

void CompletionPopup::ShowAt(const QRect& word) {
    const QSize size = Fitting();
    QRect place(word.bottomLeft() + QPoint(0, 1), size);
    const QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : this->screen();
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        // Moved above the word only when it runs off the bottom and the room above is enough.
        if (place.bottom() > area.bottom() && word.top() - size.height() >= area.top()) {
            place.moveBottom(word.top() - 1);
        }
        // The max keeps the upper bound at or above the lower one when the popup is wider than the
        // screen, which std::clamp requires.
        place.moveLeft(std::clamp(place.left(), area.left(),
                                  std::max(area.left(), area.right() + 1 - size.width())));
        place.moveTop(std::clamp(place.top(), area.top(),
                                 std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    setGeometry(place);
    if (!isVisible()) show();
    if (currentItem() != nullptr) scrollToItem(currentItem());
}

void CompletionPopup::mousePressEvent(QMouseEvent* event) {
    // Chosen on the press: the editor closes the list when it loses the focus, which a
    // release could come too late for.
    const QListWidgetItem* clicked = itemAt(event->position().toPoint());
    // Not passed on to QListWidget, so the base class's own press handling never runs.
    event->accept();
    if (event->button() == Qt::LeftButton && clicked != nullptr) emit Chosen(clicked->text());
}

}  // namespace qel
