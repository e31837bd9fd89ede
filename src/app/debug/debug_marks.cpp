#include "app/debug/debug_marks.h"

#include <QPainter>
#include <QPainterPath>

#include "common/document.h"
#include "common/text.h"
#include "settings/debug_settings.h"
#include "settings/settings_store.h"
#include "sim/names.h"

namespace qel::app::debug {

namespace {

bool IsNameChar(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           c == u'_' || c == u'$' || c >= 0x80;
}

}  // namespace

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
    std::string error;
    const auto place = sim::ResolvePlace(
        ToUtf8(name), &program, machine != nullptr ? machine->GetChip() : sim::Chip::I8052, error);
    if (!place) return {};
    return QString::fromStdString(sim::DescribePlace(*place, machine));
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

std::optional<QColor> DebugMarks::LineBackground(int line) const {
    if (controller_.ExecutionLine() == line) return execution_line_;
    return std::nullopt;
}

void DebugMarks::PaintGutter(QPainter& painter, int line, const QRect& cell) const {
    const bool has_breakpoint = breakpoints_.count(line) != 0;
    const bool executing = controller_.ExecutionLine() == line;
    if (!has_breakpoint && !executing) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(cell);
    const int size = std::max(3, std::min(cell.width(), cell.height()) - 1);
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
    if (line < 0 || line >= document_.Size()) return;
    controller_.ToggleBreakpoint(line);
}

QString DebugMarks::ToolTip(int line, int column) const {
    const Program* program = controller_.Code();
    if (program == nullptr || line < 0 || line >= document_.Size()) return {};
    const std::u16string_view name = NameAt(document_[line], column);
    if (name.empty()) return {};
    return DescribeName(*program, controller_.Running() ? nullptr : controller_.Machine(), name);
}

}  // namespace qel::app::debug
