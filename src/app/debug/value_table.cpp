#include "app/debug/value_table.h"

#include <QHeaderView>

#include "sim/names.h"

namespace qel::app::debug {

namespace {

const QColor kChangedColour(255, 200, 120);

}  // namespace

std::optional<int> ParseCellValue(const QString& input, int digits, bool binary) {
    QString text = input.trimmed();
    if (binary) text.remove(u' ');
    if (text.isEmpty()) return std::nullopt;
    // A binary cell takes its bits as it shows them ("0101 1010"); everything else is a number
    // as QEL source writes it: 10 is ten, 0AH and 1010B the same.
    std::optional<std::uint32_t> value;
    if (binary && text.count(u'0') + text.count(u'1') == text.size()) {
        bool ok = false;
        const uint bits = text.toUInt(&ok, 2);
        if (ok) value = bits;
    } else {
        value = sim::ParseQelNumber(text.toStdString());
    }
    if (!value) return std::nullopt;
    const std::uint32_t limit = digits == 0 ? 1 : (1U << (4 * digits)) - 1;
    if (*value > limit) return std::nullopt;
    return static_cast<int>(*value);
}

QString FormatCellValue(int value, const ValueCell& cell) {
    if (value < 0) return {};
    if (cell.Digits == 0) return QString::number(value ? 1 : 0);
    if (cell.Binary) {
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
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    connect(this, &QTableWidget::itemChanged, this, &ValueTable::OnItemChanged);
}

void ValueTable::SetLabel(int row, int column, const QString& text) {
    filling_ = true;
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    setItem(row, column, item);
    filling_ = false;
}

void ValueTable::SetCell(int row, int column, ValueCell cell) {
    filling_ = true;
    auto* item = new QTableWidgetItem;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (cell.Set) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    item->setToolTip(cell.ToolTip);
    item->setTextAlignment(Qt::AlignCenter);
    setItem(row, column, item);
    filling_ = false;
    if (Slot* slot = SlotAt(row, column)) {
        slot->Cell = std::move(cell);
        return;
    }
    slots_.push_back(Slot{row, column, std::move(cell)});
}

void ValueTable::ClearCells(int rows) {
    filling_ = true;
    slots_.clear();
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
        if (item == nullptr || !slot.Cell.Get) continue;
        const int value = slot.Cell.Get();
        if (step) {
            slot.Changed = slot.StepValue >= 0 && value != slot.StepValue;
            slot.StepValue = value;
        }
        const QString text = FormatCellValue(value, slot.Cell);
        if (item->text() != text) item->setText(text);
        const QBrush back = slot.Changed ? QBrush(kChangedColour) : QBrush();
        if (item->background() != back) item->setBackground(back);
    }
    filling_ = false;
}

void ValueTable::FitColumns() {
    resizeColumnsToContents();
    // Room for any byte value, not only the ones shown now ("00H" is narrower than "C8H").
    const int least = fontMetrics().horizontalAdvance(QStringLiteral("DDH")) + 10;
    for (int c = 0; c < columnCount(); ++c) {
        if (columnWidth(c) < least) setColumnWidth(c, least);
    }
}

bool ValueTable::IsHighlighted(int row, int column) const {
    for (const Slot& slot : slots_) {
        if (slot.Row == row && slot.Column == column) return slot.Changed;
    }
    return false;
}

bool ValueTable::EditCell(int row, int column, const QString& text) {
    Slot* slot = SlotAt(row, column);
    if (slot == nullptr || !slot->Cell.Set) return false;
    const std::optional<int> value = ParseCellValue(text, slot->Cell.Digits, slot->Cell.Binary);
    if (value) {
        slot->Cell.Set(*value);
        // The user's own value is the new reference: it is not a change the program made.
        slot->StepValue = slot->Cell.Get ? slot->Cell.Get() : *value;
        slot->Changed = false;
    }
    Refresh(false);
    return value.has_value();
}

void ValueTable::OnItemChanged(QTableWidgetItem* item) {
    if (filling_ || item == nullptr) return;
    EditCell(item->row(), item->column(), item->text());
}

}  // namespace qel::app::debug
