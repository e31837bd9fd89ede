// The editor window: shows the editor model and feeds it the user's input. The model
// (editor/editor.h) decides everything about the text, the caret, the selection and the
// scroll positions, on a grid of character cells; this widget paints the rows it is asked
// to (each glyph fitted into its cells), moves pictures when the model scrolls, keeps the
// scroll bars in step and talks to the clipboard and the input method.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <vector>

#include "common/document.h"
#include "editor/editor.h"
#include "editor/view.h"
#include "settings/settings_store.h"

class QPainter;
class QRegion;

namespace qel {

class EditorWidget : public QAbstractScrollArea, public EditorView {
    Q_OBJECT

  public:
    // The widget edits `document`, which must outlive it. The settings are applied at once.
    explicit EditorWidget(Document& document, QWidget* parent = nullptr);
    ~EditorWidget() override;

    // The model: the main window, the search and the menus read and set its fields and call
    // its operations directly, then ask for the refresh they need.
    Editor& Model() { return editor_; }
    const Editor& Model() const { return editor_; }

    const QFont& EditorFont() const { return font_; }
    const EditorSettings& Settings() const { return settings_; }

    // Read the settings store again: tab width, font, colours; re-measure, refresh the
    // layout, repaint everything. The text and its undo history stay as they are.
    void ApplyEditorSettings();
    // Ctrl+wheel: the font height one pixel larger (step 1) or smaller (-1), within the
    // settings' limits, written to the settings store and applied. The text, the caret and
    // the undo history stay.
    void ChangeFontHeight(int step);

    // For callers that moved the caret themselves (find, go to line, message list).
    void RefreshCaretLine() { editor_.RefreshCaretLine(); }
    void ShowCaretLine() { editor_.ShowCaretLine(); }

    // Whether the caret is drawn at this moment (focus, placed by the model, not in the
    // margin, in the visible phase of its blinking).
    bool CaretVisible() const;
    // The caret's rectangle in viewport coordinates (2 pixels wide, LineHeight - 2 high).
    QRect CaretRect() const;

    // The editor lines the last paint drew (both ends included), for tests and measurements.
    struct PaintedLines {
        int First = 0;
        int Last = -1;
    };
    PaintedLines LastPaintedLines() const { return lastPainted_; }
    int PaintCount() const { return paintCount_; }

    // --- EditorView --------------------------------------------------------------------
    void Repaint() override;
    void ScrollBarsChanged() override;
    void CaretPlaced(std::int32_t x, std::int32_t y, bool visible) override;
    void TakeFocus() override;
    void ShowLineNumber(std::int32_t number) override;
    std::u16string ClipboardText() override;
    void SetClipboardText(std::u16string_view text) override;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  signals:
    // The caret's 1-based line number for the main window's go-to-line box, after a
    // movement key or a click.
    void LineNumberShown(int number);
    // The right button was released over the editor: the main window shows its pop-up
    // menu at this global position. The caret and the selection stay as they are.
    void PopupMenuRequested(const QPoint& globalPosition);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

  private:
    // Draws the characters of a line's text from unit `from` up to unit `to`, the line's
    // first cell at x = left, in `colour`; only what the viewport can show.
    void DrawCells(QPainter& painter, int left, int top, QStringView text, qsizetype from,
                   qsizetype to, const QColor& colour) const;
    // Draws one character centred in the `cells` cells from x, narrowed to fit when its
    // glyph is wider.
    void DrawCharacter(QPainter& painter, int x, int top, QStringView character, int cells) const;
    // The advance of one character (one UTF-16 unit, or a surrogate pair) in the font.
    qreal GlyphAdvance(QStringView character) const;
    void PaintMargin(QPainter& painter, int row, int top) const;
    void PaintRow(QPainter& painter, int line, const QRect& row, const QRegion& textArea) const;
    void PaintCaret(QPainter& painter) const;
    void PaintPreedit(QPainter& painter) const;

    void OnVerticalAction(int action);
    void OnHorizontalAction(int action);
    void SyncScrollBars();
    void RestartBlink();
    void UpdateCaretArea();
    // Whether the editor itself handles this key press (so a menu shortcut must not take it).
    bool HandlesKey(const QKeyEvent& event) const;

    Editor editor_;
    EditorSettings settings_;
    QFont font_;
    int ascent_ = 0;
    bool syncingBars_ = false;
    bool hasCaret_ = false;
    bool blinkOn_ = true;
    QTimer blinkTimer_;
    QRect paintedCaret_;
    QString preedit_;
    PaintedLines lastPainted_;
    int paintCount_ = 0;
    // Advances of single UTF-16 units in font_ (-1 = not measured yet); emptied when the
    // font changes.
    mutable std::vector<qreal> advances_;
};

}  // namespace qel
