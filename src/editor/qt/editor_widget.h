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
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "common/document.h"
#include "editor/completion.h"
#include "editor/editor.h"
#include "editor/highlight.h"
#include "editor/qt/line_marks.h"
#include "editor/view.h"
#include "settings/settings_store.h"
#include "sim/line_cost.h"

class QPainter;
class QRegion;

namespace qel {

class CompletionPopup;

// A widget with this property set to true keeps the keyboard focus when the editor is
// resized (the editor otherwise takes it on every resize).
inline constexpr char kKeepsFocusProperty[] = "qelKeepsFocus";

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

    // Gutter marks, line backgrounds and tooltips from elsewhere (the debugger); marks must
    // outlive the widget or be unset with nullptr first.
    void SetLineMarks(LineMarks* marks);
    LineMarks* Marks() const { return marks_; }
    // Where a click toggles a breakpoint: the line numbers and the gutter column between
    // them and the text, in viewport pixels.
    QRect GutterRect() const;
    // The square a line's marks are painted in (a breakpoint dot, the execution arrow): as
    // high as the row, ending at the gutter's right edge.
    QRect MarkCell(int line) const;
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

    // Names are coloured by what they are. The widget scans the declarations itself a
    // moment after the text last changed; a caller with a fresh program (a successful
    // compile) hands over its symbols instead, which holds until the next change.
    void SetProgramSymbols(const std::vector<ProgramSymbol>& symbols);
    // Checks the text now, as the scheduled check does a moment after an edit: a copy of
    // the lines is scanned and compiled in memory on a worker thread (no file written);
    // the result updates the names and the problem marks unless the text changed since.
    // Text already checked (a repaint after a caret move) is not checked again.
    void ScanSymbols();
    // The problems of the last check, by 0-based line ("12: x 变量未声明!"); a problem
    // without a line of its own (an unclosed structure) stands on the last line.
    const std::map<int, QString>& Problems() const { return problems_; }
    // Live checks on (the default) or off; off drops the marks and any check under way.
    void SetLiveChecks(bool on);
    // The code column between the line numbers and the text: each line's address, bytes
    // and machine cycles from the last successful check (off by default).
    void SetCodeColumnShown(bool on);
    bool CodeColumnShown() const { return editor_.CodeColumnCells > 0; }
    // What the column shows for 0-based line (empty for a line without code that closes no
    // structure).
    QString CodeColumnText(int line) const;
    // The tooltip over the code column at a viewport point: what the address, bytes and
    // figures of that line mean ("{12-20}" is one pass through the structure closing
    // there); empty off the column or on a line it shows nothing for.
    QString CodeColumnTip(const QPoint& point) const;
    // The last successful check's cycles per line (empty before one).
    const std::vector<sim::LineCost>& LineCosts() const { return lineCosts_; }
    // Checks finished and applied, and checks started, for tests and measurements.
    int ChecksApplied() const { return checksApplied_; }
    int ChecksStarted() const { return checksStarted_; }
    const HighlightSymbols& Symbols() const { return symbols_; }
    // How long after the last change the declarations are scanned again.
    static constexpr int kSymbolScanDelayMs = 300;

    // Names: what the name at a text position is; going to where it is declared (F12,
    // Ctrl+click).
    struct TextPosition {
        std::int32_t Line = 0;
        std::int32_t Column = 0;
    };
    // The text position under a viewport point, if it lies on a character.
    std::optional<TextPosition> PositionAt(const QPoint& point) const;
    // The declared symbol named at (line, column), outside comments; null when none.
    const ProgramSymbol* SymbolAt(const TextPosition& at) const;
    // Moves the caret onto the declaration of the name at `at` and shows it; false (and
    // nothing moves) when that is no declared name of the program.
    bool GoToDeclaration(const TextPosition& at);
    // The declared name at the caret (as declared), if there is one; "" otherwise.
    QString NameAtCaret() const;
    // The tooltip text for a viewport point: what the name there is; empty for none.
    QString NameTip(const QPoint& point) const;

    // Completion: the list of names the word before the caret may become. It opens by
    // itself once a typed word has two characters, or at once on Alt+/ or Ctrl+Space;
    // while it is open Up, Down, PgUp and PgDn move through it, Tab and Enter put the
    // chosen name in, Esc closes it.
    bool CompletionShown() const;
    // Opens the list for the word at the caret now, as Alt+/ does.
    void OpenCompletion();
    // The names the open list offers and the chosen one (empty when it is closed).
    QStringList CompletionNames() const;
    QString CompletionChosen() const;
    // The list's window (null before it first opened).
    CompletionPopup* CompletionList() const { return completion_; }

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
    // Shift+F12 on a declared name: the main window lists its uses.
    void UsesRequested(const QString& name);

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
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
    // Draws the units from..to of a line in the colours of its token runs.
    void DrawTokens(QPainter& painter, int left, int top, QStringView text,
                    const std::vector<ColourRun>& runs, qsizetype from, qsizetype to) const;
    QColor TokenColour(TokenClass token) const;
    void PaintCaret(QPainter& painter) const;
    void PaintPreedit(QPainter& painter) const;

    void OnVerticalAction(int action);
    void OnHorizontalAction(int action);
    void SyncScrollBars();
    void RestartBlink();
    void UpdateCaretArea();
    // Whether the editor itself handles this key press (so a menu shortcut must not take it).
    bool HandlesKey(const QKeyEvent& event) const;

    // The (line, column) under a viewport point, or line -1 outside the text area.
    QPoint TextPositionAt(const QPoint& point) const;

    Editor editor_;
    EditorSettings settings_;
    LineMarks* marks_ = nullptr;
    bool resizing_ = false;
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
    HighlightSymbols symbols_;
    QTimer symbolTimer_;
    std::map<int, QString> problems_;
    int checksApplied_ = 0;
    int checksStarted_ = 0;
    bool liveChecks_ = true;
    // Bumped when symbols are handed over: checks started before then are dropped.
    int checkGeneration_ = 0;
    Program compiled_;
    std::vector<sim::LineCost> lineCosts_;
    std::vector<sim::StructureCost> structureCosts_;  // in closing order, as compiled_'s
    // The figures are worked out with the compile, on the check's thread: deeply nested
    // structures around a large program take a while.
    void SetCompiledCode(Program code, std::vector<sim::LineCost> lineCosts,
                         std::vector<sim::StructureCost> structureCosts);
    void PaintCodeColumn(QPainter& painter, int first, int last) const;
    struct CheckResult;
    // The last check started: its text and generation say whether a new one is needed.
    std::shared_ptr<const CheckResult> lastCheck_;
    void ApplyCheck(const std::shared_ptr<CheckResult>& result);
    void PaintProblem(QPainter& painter, int line, const QRect& row, const QRect& gutter) const;
    CompletionPopup* completion_ = nullptr;
    std::optional<CompletionState> completionState_;
    // Keys for the open list, and Alt+/ or Ctrl+Space; true when the key was used here.
    bool CompletionKeyPress(const QKeyEvent& event);
    // After the editor handled `key`: the open list follows the word or closes; a `typed`
    // character may open it.
    void CompletionAfterKey(EditorKey key, bool typed);
    // The caret or the scroll position moved: a list the move left behind closes.
    void CompletionCheckPlace();
    void ShowCompletion();
    // The completion at the caret if it is still on the word the open list is for (same
    // line, same start); none when the list is closed or the caret left that word.
    std::optional<CompletionState> CompletionOnSameWord() const;
    // The names changed (a check came back): the open list offers the new ones.
    void RefreshCompletion();
    void CloseCompletion();
    // Puts `name` in for the word the list was opened on, and closes the list.
    void ChooseCompletion(const QString& name);
    // The scroll position the list was placed at: scrolling away closes it.
    int completionTop_ = 0;
    int completionLeft_ = 0;
    bool handlingKey_ = false;
    // Last, so that it is destroyed first: it waits for a running check.
    QThreadPool checkPool_;
};

}  // namespace qel
