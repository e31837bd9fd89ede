/*
 * Binds table cells to callbacks (ValueCell) kept in a list of slots found by row and column.
 * SetCell, SetLabel and ClearCells set filling_ while they change items, so OnItemChanged ignores
 * changes made by code. Refresh pulls each slot's Text or Get and formats the value. A user's edit
 * goes OnItemChanged, then EditCell, which parses the text, calls Set, refreshes and emits
 * ValueEdited or InputRefused. Change highlighting compares each value with the StepValue saved at
 * the previous step. The free functions parse, explain, format and measure values for a given hex
 * digit count, where 0 means a single bit.
 */
#include "app/debug/value_table.h"

#include <QHeaderView>
#include <QStyle>

#include <algorithm>

#include "sim/names.h"

namespace qel::app::debug {

namespace {

// Background of a cell whose value changed at the last step.
const QColor kChangedColour(255, 200, 120);

}  // namespace

std::optional<int> ParseCellValue(const QString& input, int digits, bool binary) {
    QString text = input.trimmed();
    if (binary) text.remove(u' ');
    // Spaces are removed only for binary cells, so a binary value may be grouped in nibbles.
    if (text.isEmpty()) return std::nullopt;
    // A binary cell takes its bits as it shows them ("0101 1010"); everything else is a number
    // as QEL source writes it: 10 is ten, 0AH and 1010B the same.
    std::optional<std::uint32_t> value;
    // A text made only of 0s and 1s is read in base 2: "0101 1010" gives 5AH. Any other text in a
    // binary cell still goes to ParseQelNumber, so "0AH" is taken too.
    if (binary && text.count(u'0') + text.count(u'1') == text.size()) {
        bool ok = false;
        const uint bits = text.toUInt(&ok, 2);
        if (ok) value = bits;
    } else {
        value = sim::ParseQelNumber(text.toStdString());
    }
    if (!value) return std::nullopt;
    // The limit is the largest value with digits hex digits (2 gives FFH = 255); a bit (0 digits)
    // takes only 0 or 1.
    const std::uint32_t limit = digits == 0 ? 1 : (1U << (4 * digits)) - 1;
    if (*value > limit) return std::nullopt;
    return static_cast<int>(*value);
}

QString CellValueProblem(const QString& input, int digits, bool binary) {
    // Gives an empty string for valid input. Otherwise it checks the reasons in turn: no input, a
    // bit that is not 0 or 1, a number out of range, or not a number at all.
    if (ParseCellValue(input, digits, binary)) return {};
    const QString text = input.trimmed();
    if (text.isEmpty()) return QStringLiteral("没有输入数值, 保留原值");
    const QString shown = QStringLiteral("\"%1\"").arg(text);
    if (digits == 0) return shown + QStringLiteral(" 不能写入: 位只取 0 或 1");
    const std::uint32_t limit = (1U << (4 * digits)) - 1;
    const QString range =
        QStringLiteral("0 到 ") + QString::number(limit, 16).toUpper().prepend(u'0') + u'H';
    QString digits_only = text;
    if (binary) digits_only.remove(u' ');
    const bool binary_bits =
        binary && digits_only.count(u'0') + digits_only.count(u'1') == digits_only.size();
    // The text parses but is too large, e.g. "100H" in a 2-digit cell.
    if (binary_bits || sim::ParseQelNumber(digits_only.toStdString())) {
        return shown + QStringLiteral(" 超出范围: 这里取 ") + range;
    }
    return shown + QStringLiteral(" 不是数值: 写作 10、0AH 或 1010B, 取 ") + range;
}

int WidestTextWidth(const QFontMetrics& metrics, const ValueCell& cell) {
    // Measures the cell's largest value rather than the one shown. Digits are capped at 7 so that
    // the shift stays inside int.
    const int limit = cell.Digits == 0 ? 1 : (1 << (4 * std::min(cell.Digits, 7))) - 1;
    const QString text = FormatCellValue(limit, cell);
    // Each digit as wide as the widest one the font has.
    int widest_digit = 0;
    for (const QChar digit : QStringLiteral("0123456789ABCDEF")) {
        widest_digit = std::max(widest_digit, metrics.horizontalAdvance(digit));
    }
    int width = 0;
    for (const QChar c : text) {
        // Letters and digits take the widest digit's width, except the H suffix. The final max
        // covers fonts where the string as a whole is wider.
        width += c.isLetterOrNumber() && c != u'H' ? widest_digit : metrics.horizontalAdvance(c);
    }
    return std::max(width, metrics.horizontalAdvance(text));
}

QString FormatCellValue(int value, const ValueCell& cell) {
    // A negative value shows as an empty cell.
    if (value < 0) return {};
    if (cell.Digits == 0) return QString::number(value ? 1 : 0);
    if (cell.Binary) {
        // Only the low 8 bits are shown, in two nibbles: 5AH gives "0101 1010". With Decimal, 200
        // in 2 digits gives "C8H  200".
        const QString bits = QString::number(value & 0xFF, 2).rightJustified(8, u'0');
        return bits.left(4) + u' ' + bits.mid(4);
    }
    QString text = QString::number(value, 16).toUpper().rightJustified(cell.Digits, u'0') + u'H';
    if (cell.Decimal) text += QStringLiteral("  ") + QString::number(value);
    return text;
}

ValueTable::ValueTable(int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent) {
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    // Columns are sized when the rows are made (FitColumns), not on every change: sizing
    // to contents measures every cell again each time a value changes.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing on a selected cell start an edit at once.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    connect(this, &QTableWidget::itemChanged, this, &ValueTable::OnItemChanged);
}

void ValueTable::SetLabel(int row, int column, const QString& text) {
    filling_ = true;
    auto* item = new QTableWidgetItem(text);
    // Labels are selectable but never editable.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    setItem(row, column, item);
    filling_ = false;
}

void ValueTable::SetCell(int row, int column, ValueCell cell) {
    filling_ = true;
    auto* item = new QTableWidgetItem;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A cell is editable only when it has Set.
    if (cell.Set) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    item->setToolTip(cell.ToolTip);
    item->setTextAlignment(Qt::AlignCenter);
    setItem(row, column, item);
    filling_ = false;
    // A cell set again at the same place replaces its slot, so there is at most one slot per
    // position.
    if (Slot* slot = SlotAt(row, column)) {
        slot->Cell = std::move(cell);
        return;
    }
    slots_.push_back(Slot{row, column, std::move(cell)});
}

void ValueTable::ClearCells(int rows) {
    filling_ = true;
    slots_.clear();
    // Both the slots and the items are dropped, so no old callback can be refreshed or edited into
    // a row that was rebuilt.
    clearContents();
    setRowCount(rows);
    filling_ = false;
}

ValueTable::Slot* ValueTable::SlotAt(int row, int column) {
    for (Slot& slot : slots_) {
        if (slot.Row == row && slot.Column == column) return &slot;
    }
    return nullptr;
}

void ValueTable::Refresh(bool step) {
    filling_ = true;
    for (Slot& slot : slots_) {
        QTableWidgetItem* item = this->item(slot.Row, slot.Column);
        if (item == nullptr) continue;
        // Text cells show their text only and are never highlighted.
        if (slot.Cell.Text) {
            const QString text = slot.Cell.Text();
            if (item->text() != text) item->setText(text);
            continue;
        }
        if (!slot.Cell.Get) continue;
        const int value = slot.Cell.Get();
        if (step) {
            // The first step only records the value, since StepValue starts negative; later steps
            // mark the cell if the value differs. Refreshes without step keep the last mark.
            slot.Changed = slot.StepValue >= 0 && value != slot.StepValue;
            slot.StepValue = value;
        }
        const QString text = FormatCellValue(value, slot.Cell);
        // Text and background are set only when they differ, which keeps a refresh cheap when
        // nothing changed.
        if (item->text() != text) item->setText(text);
        const QBrush back = slot.Changed ? QBrush(kChangedColour) : QBrush();
        if (item->background() != back) item->setBackground(back);
    }
    filling_ = false;
}

void ValueTable::FitColumns() {
    resizeColumnsToContents();
    // That measures only the rows in view, and none of a table not shown yet: every text
    // gets its room.
    const int padding = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < columnCount(); ++c) {
            const QTableWidgetItem* cell = item(r, c);
            if (cell == nullptr || cell->text().isEmpty()) continue;
            const int room = fontMetrics().horizontalAdvance(cell->text()) + padding;
            if (columnWidth(c) < room) setColumnWidth(c, room);
        }
    }
    // Room for any value a cell can take, not only the one shown now ("00H  0" is narrower
    // than "C8H  200", "0000H  0" than "3EFFH  16127").
    const int least = fontMetrics().horizontalAdvance(QStringLiteral("DDH")) + 10;
    for (int c = 0; c < columnCount(); ++c) {
        if (columnWidth(c) < least) setColumnWidth(c, least);
    }
    for (const Slot& slot : slots_) {
        // The extra 10 pixels leave room around the widest value the cell can take.
        const int room = WidestTextWidth(fontMetrics(), slot.Cell) + 10;
        if (columnWidth(slot.Column) < room) setColumnWidth(slot.Column, room);
    }
}

bool ValueTable::IsHighlighted(int row, int column) const {
    for (const Slot& slot : slots_) {
        // A position without a slot is never highlighted.
        if (slot.Row == row && slot.Column == column) return slot.Changed;
    }
    return false;
}

bool ValueTable::EditCell(int row, int column, const QString& text) {
    Slot* slot = SlotAt(row, column);
    // Fails without a word for a label or a read-only cell.
    if (slot == nullptr || !slot->Cell.Set) return false;
    const std::optional<int> value = ParseCellValue(text, slot->Cell.Digits, slot->Cell.Binary);
    if (value) {
        slot->Cell.Set(*value);
        // The user's own value is the new reference: it is not a change the program made.
        slot->StepValue = slot->Cell.Get ? slot->Cell.Get() : *value;
        slot->Changed = false;
    }
    // Runs whether or not the value was taken, so a refused text is replaced by the chip's current
    // value again.
    Refresh(false);
    if (!value) {
        emit InputRefused(CellValueProblem(text, slot->Cell.Digits, slot->Cell.Binary));
        return false;
    }
    emit ValueEdited();
    return true;
}

void ValueTable::showEvent(QShowEvent* event) {
    QTableWidget::showEvent(event);
    // MachineViews::Refresh skips hidden tables, so a table reads its values again when it is
    // shown.
    Refresh(false);
}

void ValueTable::OnItemChanged(QTableWidgetItem* item) {
    // Changes made by code while filling_ is set are not treated as the user's edits.
    if (filling_ || item == nullptr) return;
    EditCell(item->row(), item->column(), item->text());
}

}  // namespace qel::app::debug
