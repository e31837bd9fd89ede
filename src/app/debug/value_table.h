// A table of machine values for the debugger's views: each value cell reads its value from
// the chip when the view refreshes, is highlighted when it changed in the last step, and
// writes back what the user types into it.
#pragma once

#include <QFontMetrics>
#include <QString>
#include <QTableWidget>

#include <functional>
#include <optional>
#include <vector>

namespace qel::app::debug {

struct ValueCell {
    std::function<int()> Get;      // the current value; negative = nothing to show
    std::function<void(int)> Set;  // empty: read-only
    int Digits = 2;                // hex digits; 0 = a bit shown as 0 or 1
    bool Decimal = false;          // the decimal value after the hex one ("05H  5")
    bool Binary = false;           // eight binary digits instead ("1111 1110")
    QString ToolTip;
    // A value that is text rather than a number (what the serial port sent): shown as it is,
    // never edited, never highlighted.
    std::function<QString()> Text;
};

// What the user typed into a cell: a number as QEL source writes it (10 decimal, 0AH hex,
// 1010B binary). Nothing when the text is not a number or does not fit digits (a bit takes 0
// or 1). In a binary cell bare digits are binary and blanks between them are allowed.
std::optional<int> ParseCellValue(const QString& text, int digits, bool binary = false);
// Why ParseCellValue refuses text, in the user's words ("300 超出范围: 这里取 0 到 0FFH"); empty
// when it takes it.
QString CellValueProblem(const QString& text, int digits, bool binary = false);
// How a value is shown: "05H", "1234H", "1", with " 5" after it for Decimal cells.
QString FormatCellValue(int value, const ValueCell& cell);
// The width the widest value of the cell takes in that font.
int WidestTextWidth(const QFontMetrics& metrics, const ValueCell& cell);

class ValueTable : public QTableWidget {
    Q_OBJECT
  public:
    ValueTable(int rows, int columns, QWidget* parent);

    void SetLabel(int row, int column, const QString& text);
    void SetCell(int row, int column, ValueCell cell);
    // Rows and cells from scratch (views whose rows depend on the program).
    void ClearCells(int rows);

    // Reads every value again. With step, a value that differs from the one read at the
    // previous step is highlighted (and the step's values become the new reference).
    void Refresh(bool step);
    bool IsHighlighted(int row, int column) const;
    // Each column as wide as its widest text now.
    void FitColumns();
    // Writes text into a cell as the user's edit would (false when it is not taken).
    bool EditCell(int row, int column, const QString& text);

  signals:
    // The user wrote a value into the chip.
    void ValueEdited();
    // The user typed something the cell cannot take; the cell keeps its value.
    void InputRefused(const QString& why);

  protected:
    // A view that was hidden (a tab behind another) shows the values of now.
    void showEvent(QShowEvent* event) override;

  private:
    struct Slot {
        int Row = 0;
        int Column = 0;
        ValueCell Cell;
        int StepValue = -1;
        bool Changed = false;
    };
    void OnItemChanged(QTableWidgetItem* item);
    Slot* SlotAt(int row, int column);

    std::vector<Slot> slots_;
    bool filling_ = false;
};

}  // namespace qel::app::debug
