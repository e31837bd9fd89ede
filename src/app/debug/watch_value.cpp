/*
 * Builds ValueCells that read and write the debug controller's current chip, and resolves a
 * watched name into a description and such a cell. MachineCell wraps a getter and a setter so that
 * each call asks the controller for its Machine again. LocationCell feeds it the engine's view
 * reads and edits and picks the digit count from the location's maximum. ResolveWatch tries the
 * program's names first, then the UART text, and gives labels and constants a fixed read-only
 * value.
 */
#include "app/debug/watch_value.h"

#include "common/text.h"
#include "common/text_codec.h"
#include "sim/names.h"

namespace qel::app::debug {

ValueCell MachineCell(DebugController& controller, MachineGetter get, MachineSetter set,
                      int digits) {
    // The controller is captured by pointer, so each Get or Set uses whatever chip is current at
    // that moment. With no chip, Get gives -1, which shows nothing, and Set does nothing.
    auto* c = &controller;
    ValueCell cell;
    cell.Get = [c, get] { return c->Machine() ? get(*c->Machine()) : -1; };
    // Without a setter, Set stays empty, which makes the cell read-only.
    if (set) {
        cell.Set = [c, set](int v) {
            if (c->Machine()) set(*c->Machine(), v);
        };
    }
    cell.Digits = digits;
    return cell;
}

ValueCell LocationCell(DebugController& controller, sim::ViewLocation location,
                       std::uint32_t address) {
    MachineGetter get = [location, address](sim::Machine& m) {
        const auto value = sim::ReadViewLocation(m, location, address);
        // A location that cannot be read also gives -1, leaving the cell blank.
        return value ? static_cast<int>(*value) : -1;
    };
    MachineSetter set;
    if (sim::ViewLocationWritable(location, address)) {
        set = [location, address](sim::Machine& m, int v) {
            sim::ApplyViewEdit(m, {location, address, static_cast<std::uint32_t>(v)});
        };
    }
    // A maximum of 1 makes a bit cell (0 digits), a maximum above 0xFF gives four hex digits, and
    // anything else gives two; a maximum of 0xFFFF gets 4.
    const std::uint32_t max = sim::ViewLocationMax(location);
    return MachineCell(controller, std::move(get), std::move(set),
                       max == 1     ? 0
                       : max > 0xFF ? 4
                                    : 2);
}

namespace {

ValueCell WatchCell(DebugController& controller, sim::ViewLocation location,
                    std::uint32_t address = 0) {
    ValueCell cell = LocationCell(controller, location, address);
    // Watches add the decimal value, except for bits.
    cell.Decimal = cell.Digits != 0;
    return cell;
}

}  // namespace

namespace {

// The text the program sent on TXD, as GBK and quoted as the command line's UART shows it.
WatchValue SerialText(DebugController& controller) {
    auto* c = &controller;
    WatchValue out;
    out.What = QStringLiteral("串口 TXD 发送的文本");
    out.Cell.Text = [c]() -> QString {
        const sim::Machine* machine = c->Machine();
        if (machine == nullptr) return {};
        const std::vector<std::uint8_t>& sent = machine->TransmitLog();
        const std::string bytes(sent.begin(), sent.end());
        return u'"' + QString::fromStdU16String(DecodeText(bytes, TextEncoding::Gbk)) + u'"';
    };
    return out;
}

bool IsSerialName(std::u16string_view name) {
    return QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()))
               .compare(QStringLiteral("UART"), Qt::CaseInsensitive) == 0;
}

}  // namespace

WatchValue ResolveWatch(DebugController& controller, std::u16string_view name) {
    const Program* program = controller.Code();
    if (program == nullptr) return {QStringLiteral("未在调试"), {}};
    while (!name.empty() && name.front() == u' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
    // Before any machine exists, names are resolved as for an 8052.
    const sim::Chip chip =
        controller.Machine() != nullptr ? controller.Machine()->GetChip() : sim::Chip::I8052;
    std::string error;
    const auto place = sim::ResolvePlace(ToUtf8(name), program, chip, error);
    if (!place) {
        // The program's own names come first: a variable may be called uart.
        if (IsSerialName(name)) return SerialText(controller);
        return {QStringLiteral("未知名称"), {}};
    }
    WatchValue out;
    out.What = QString::fromStdString(sim::DescribePlace(*place));
    if (place->HasLocation()) {
        out.Cell = WatchCell(controller, place->Location, place->Address);
        return out;
    }
    // A label or a constant: its value, read only.
    const int v = static_cast<int>(place->Value & 0xFFFF);
    out.Cell.Get = [v] { return v; };
    out.Cell.Digits = v > 0xFF ? 4 : 2;
    out.Cell.Decimal = true;
    return out;
}

}  // namespace qel::app::debug
