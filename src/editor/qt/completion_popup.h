// The list of names completion offers: a small frameless window under the word being
// typed. It never takes the keyboard focus; the editor keeps typing and hands it the keys
// that move through the list. A click on a name chooses it.
#pragma once

#include <QListWidget>
#include <QRect>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QKeyEvent;

namespace qel {

// Alt+/ (Shift allowed, where "/" needs it) or Ctrl+Space: the keys that open the list.
bool IsCompletionShortcut(const QKeyEvent& event);

class CompletionPopup : public QListWidget {
    Q_OBJECT

  public:
    // The popup belongs to `owner` (the editor).
    explicit CompletionPopup(QWidget* owner);

    // Shows these names (the first few hundred of a longer list); the chosen row stays on
    // the same name when it is still there, else it goes to the first.
    void SetNames(const std::vector<std::u16string>& names);
    QStringList Names() const;
    // The name the chosen row shows; empty when there is none.
    QString CurrentName() const;
    // Moves the chosen row by `rows` (negative: up), stopping at the first and last.
    void Step(int rows);
    // Rows the list shows at once (the page PgUp and PgDn move by).
    int PageRows() const;
    // Shows the popup under `word` (global coordinates of the word's first character cell),
    // or above it when the screen has no room below, and within the screen.
    void ShowAt(const QRect& word);

  signals:
    // The user clicked a name.
    void Chosen(const QString& name);

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    // The popup's size for the names it holds.
    QSize Fitting() const;
};

}  // namespace qel
