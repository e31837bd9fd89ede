/*
 * Implements the three controls' event hooks. A right press on the button becomes RightClicked.
 * The list emits Released after its own release handling has run. The watcher filters the editor
 * and its viewport, signalling Input for key, input-method, mouse, wheel and paint events.
 */
#include "app/main_window_widgets.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>

namespace qel::app {

void RightClickButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        QPushButton::mousePressEvent(event);
        return;
    }
    // Accepted and not passed on, so a right press neither pushes the button down nor emits
    // clicked.
    event->accept();
    emit RightClicked();
}

void MessageList::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    emit Released();
}

InputWatcher::InputWatcher(QWidget* watched, QObject* parent) : QObject(parent) {
    watched->installEventFilter(this);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(watched)) {
        area->viewport()->installEventFilter(this);
    }
}

bool InputWatcher::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::Paint:
            emit Input();
            break;
        default:
            break;
    }
    // Every event still goes on to its target; the watcher only observes.
    return QObject::eventFilter(watched, event);
}

}  // namespace qel::app
