// Controls of the main window that tell it what it needs by signals of their own: a button
// whose right click runs the other button's action, the message list that reports a released
// click once it has handled it, and a watcher of the editor's input.
#pragma once

#include <QListWidget>
#include <QObject>
#include <QPushButton>

namespace qel::app {

class RightClickButton : public QPushButton {
    Q_OBJECT
  public:
    RightClickButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

  signals:
    void RightClicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class MessageList : public QListWidget {
    Q_OBJECT
  public:
    using QListWidget::QListWidget;

  signals:
    // A mouse button was released over the list, after the list took the click.
    void Released();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Reports input and paint events of a scroll area and its viewport: the editor changes the
// caret and the text on its own input, and the panel and menus change them through its
// model; either way the editor repaints.
class InputWatcher : public QObject {
    Q_OBJECT
  public:
    InputWatcher(QWidget* watched, QObject* parent);

  signals:
    void Input();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace qel::app
