// The editor window's mouse input: clicks (Shift+click extends the selection), double-click
// word selection, dragging, the right-button menu and the wheel (Ctrl+wheel: font size).
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

#include "editor/qt/editor_widget.h"

namespace qel {

void EditorWidget::mousePressEvent(QMouseEvent* event) {
    CloseCompletion();
    if (event->button() == Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        if (marks_ != nullptr && GutterRect().contains(p)) {
            marks_->GutterClicked(editor_.TopLine + p.y() / std::max(1, editor_.LineHeight));
            event->accept();
            return;
        }
        // Ctrl+click on a declared name goes to its declaration.
        if (event->modifiers() == Qt::ControlModifier) {
            const auto at = PositionAt(p);
            if (at && GoToDeclaration(*at)) {
                event->accept();
                return;
            }
        }
        editor_.MouseDown(p.x(), p.y(), event->modifiers() & Qt::ShiftModifier);
    }
    event->accept();
}

void EditorWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // In the gutter the second click of a double-click toggles again, as a click does.
    if (marks_ != nullptr && GutterRect().contains(event->position().toPoint())) {
        mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        editor_.SelectWordAt(p.x(), p.y());
    }
    event->accept();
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
    CloseCompletion();
    const int delta = event->angleDelta().y();
    // A sideways wheel or an event without rotation (the start or end of a touchpad
    // gesture) does nothing.
    if (delta != 0 && (event->modifiers() & Qt::ControlModifier)) {
        ChangeFontHeight(delta > 0 ? 1 : -1);
    } else if (delta != 0) {
        // Each step scrolls four lines, whatever its size.
        editor_.MouseWheel(delta);
    }
    event->accept();
}

void EditorWidget::ChangeFontHeight(int step) {
    const int height = std::clamp(settings_.FontHeight + step, kMinFontHeight, kMaxFontHeight);
    if (height == settings_.FontHeight) return;
    // Stored like the options dialog stores it, so that the next start and the dialog agree.
    WriteSetting(kKeyFontHeight, QString::number(height));
    ApplyEditorSettings();
}

}  // namespace qel
