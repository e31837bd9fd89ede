/*
 * Gives the editor its debugging marks and hover texts, both read from the DebugController on each
 * call. The execution line gets a background colour, and the gutter shows a breakpoint dot and an
 * execution arrow. A click in the gutter toggles a breakpoint through the controller. A tool tip
 * names the register, accumulator, symbol or bit of a byte under the cursor, and adds its value
 * only while the chip is not running.
 */
#include "app/debug/debug_marks.h"

#include <QPainter>
#include <QPainterPath>

#include "common/document.h"
#include "compiler/symbols.h"
#include "settings/debug_settings.h"
#include "settings/settings_store.h"

namespace qel::app::debug {

namespace {

// Any code unit from 80H up counts as part of a name, so names in Chinese are taken whole.
bool IsNameChar(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           c == u'_' || c == u'$' || c >= 0x80;
}

// For example Hex(0x3A, 2) gives "3AH". A value longer than digits is kept whole, not cut.
QString Hex(std::int64_t value, int digits) {
    return QString::number(value, 16).toUpper().rightJustified(digits, u'0') + u'H';
}

// Folds only ASCII a to z to upper case, so other letters must match exactly.
bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
        if (up(a[i]) != up(b[i])) return false;
    }
    return true;
}

}  // namespace

// Requires exactly one digit 0 to 7 after the dot. A byte at 20H to 2FH maps into the bit area:
// "flags.7" with flags at 21H gives (21H-20H)*8+7 = 0FH. A byte at 80H to FFH must be a multiple
// of 8: "P3.2" with P3 at B0H gives B2H. Any other byte, such as 30H, has no bit address.
std::optional<std::uint8_t> BitOfByte(const Program& program, std::u16string_view name) {
    const std::size_t dot = name.find(u'.');
    if (dot == std::u16string_view::npos || dot + 2 != name.size()) return std::nullopt;
    if (name[dot + 1] < u'0' || name[dot + 1] > u'7') return std::nullopt;
    const ProgramSymbol* byte = program.Find(name.substr(0, dot));
    if (byte == nullptr || byte->Kind != SymbolKind::Byte) return std::nullopt;
    const std::int64_t base = byte->Value;
    const int bit = name[dot + 1] - u'0';
    if (base >= 0x20 && base <= 0x2F) return static_cast<std::uint8_t>((base - 0x20) * 8 + bit);
    if (base >= 0x80 && base <= 0xFF && base % 8 == 0) return static_cast<std::uint8_t>(base + bit);
    return std::nullopt;
}

// In "SETB P3.2", column 7 is the dot, so the search starts on the '3', spreads to "P3" and then
// takes ".2" to give "P3.2". A column past the text or on a non-name character gives an empty
// view.
std::u16string_view NameAt(std::u16string_view text, int column) {
    if (column < 0 || static_cast<std::size_t>(column) >= text.size()) return {};
    auto at = static_cast<std::size_t>(column);
    if (text[at] == u'.' && at > 0) --at;  // on the dot of "P3.2": the whole bit name
    if (!IsNameChar(text[at])) return {};
    std::size_t begin = at;
    while (begin > 0 && IsNameChar(text[begin - 1])) --begin;
    std::size_t end = at;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    // A bit of a byte: "P3.2", "flags.7".
    if (end + 1 < text.size() && text[end] == u'.' && text[end + 1] >= u'0' &&
        text[end + 1] <= u'7') {
        end += 2;
    }
    return text.substr(begin, end - begin);
}

QString DescribeName(const Program& program, const sim::Machine* machine,
                     std::u16string_view name) {
    // R0 to R7, in either case, are tested before any symbol, so a symbol with such a name is
    // never described.
    if (name.size() == 2 && (name[0] == u'R' || name[0] == u'r') && name[1] >= u'0' &&
        name[1] <= u'7') {
        const int n = name[1] - u'0';
        QString text = QStringLiteral("寄存器 R%1").arg(n);
        if (machine != nullptr) text += QStringLiteral(" = ") + Hex(machine->R(n), 2);
        return text;
    }
    // The accumulator also comes before the symbol table, compared regardless of case.
    if (SameName(name, u"A")) {
        QString text = QStringLiteral("累加器 A");
        if (machine != nullptr) text += QStringLiteral(" = ") + Hex(machine->A(), 2);
        return text;
    }
    const ProgramSymbol* symbol = program.Find(name);
    // A name that is no symbol may still be a bit of a byte symbol. Anything else gets an empty
    // text, which shows no tip.
    if (symbol == nullptr) {
        const auto address = BitOfByte(program, name);
        if (!address) return {};
        QString text = QStringLiteral("位 ") + Hex(*address, 2);
        if (machine != nullptr)
            text += QStringLiteral(" = ") + QString::number(machine->Bit(*address) ? 1 : 0);
        return text;
    }
    // What the name is, in the debugger's words; while the machine stands, what it holds.
    QString text = QString::fromStdU16String(DescribeSymbol(*symbol, SymbolWords::Machine));
    // With no machine, only the symbol's description is shown.
    if (machine == nullptr) return text;
    const std::int64_t v = symbol->Value;
    switch (symbol->Kind) {
        case SymbolKind::Byte:
            return text + QStringLiteral(" = ") +
                   Hex(machine->Direct(static_cast<std::uint8_t>(v)), 2);
        case SymbolKind::Bit:
            return text + QStringLiteral(" = ") +
                   QString::number(machine->Bit(static_cast<std::uint8_t>(v)) ? 1 : 0);
        case SymbolKind::External:
            return text + QStringLiteral(" = ") +
                   Hex(machine->Xram(static_cast<std::uint16_t>(v)), 2);
        // Labels and constants name no storage, so there is no value to read.
        case SymbolKind::Label:
        case SymbolKind::Constant:
            break;
    }
    return text;
}

DebugMarks::DebugMarks(DebugController& controller, const Document& document)
    : controller_(controller),
      document_(document),
      execution_line_(ColourFromValue(kDefaultExecutionLineColour)),
      breakpoint_(ColourFromValue(kDefaultBreakpointColour)) {}

void DebugMarks::SetColours(const QColor& execution_line, const QColor& breakpoint) {
    execution_line_ = execution_line;
    breakpoint_ = breakpoint;
}

// Only the execution line gets a background; breakpoints show in the gutter alone.
std::optional<QColor> DebugMarks::LineBackground(int line) const {
    if (controller_.ExecutionLine() == line) return execution_line_;
    return std::nullopt;
}

void DebugMarks::PaintGutter(QPainter& painter, int line, const QRect& cell) const {
    const bool has_breakpoint = breakpoints_.count(line) != 0;
    // ExecutionLine is empty while idle or during a run that is not an animation, so no arrow is
    // drawn then.
    const bool executing = controller_.ExecutionLine() == line;
    if (!has_breakpoint && !executing) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(cell);
    // For a 16 by 20 cell this gives 15, and never less than 3.
    const int size = std::max(3, std::min(cell.width(), cell.height()) - 1);
    // The half-pixel shift centres the box on pixel centres within the cell.
    const QRectF box(cell.center().x() - size / 2.0 + 0.5, cell.center().y() - size / 2.0 + 0.5,
                     size, size);
    if (has_breakpoint) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(breakpoint_);
        painter.drawEllipse(box);
    }
    if (executing) {
        // A right-pointing arrow, outlined so that it shows on the dot too.
        QPainterPath arrow;
        // The shaft spans the middle half of the height from the left edge to the centre, and the
        // head runs from the centre to a tip at the right middle.
        arrow.moveTo(box.left(), box.top() + size * 0.25);
        arrow.lineTo(box.center().x(), box.top() + size * 0.25);
        arrow.lineTo(box.center().x(), box.top());
        arrow.lineTo(box.right(), box.center().y());
        arrow.lineTo(box.center().x(), box.bottom());
        arrow.lineTo(box.center().x(), box.bottom() - size * 0.25);
        arrow.lineTo(box.left(), box.bottom() - size * 0.25);
        arrow.closeSubpath();
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(QColor(255, 215, 0));
        painter.drawPath(arrow);
    }
    painter.restore();
}

void DebugMarks::GutterClicked(int line) {
    // A click below the document's last line toggles nothing.
    if (line < 0 || line >= document_.Size()) return;
    controller_.ToggleBreakpoint(line);
}

QString DebugMarks::ToolTip(int line, int column) const {
    const Program* program = controller_.Code();
    if (program == nullptr || line < 0 || line >= document_.Size()) return {};
    const std::u16string_view name = NameAt(document_[line], column);
    if (name.empty()) return {};
    // While running, no machine is passed, so the tip omits values that would already be stale.
    return DescribeName(*program, controller_.Running() ? nullptr : controller_.Machine(), name);
}

}  // namespace qel::app::debug
