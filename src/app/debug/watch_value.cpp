#include "app/debug/watch_value.h"

#include "app/debug/debug_marks.h"

namespace qel::app::debug {

namespace {}  // namespace

ValueCell MachineCell(DebugController& controller, MachineGetter get, MachineSetter set,
                      int digits) {
    auto* c = &controller;
    ValueCell cell;
    cell.Get = [c, get] { return c->Machine() ? get(*c->Machine()) : -1; };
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
        return value ? static_cast<int>(*value) : -1;
    };
    MachineSetter set;
    if (sim::ViewLocationWritable(location, address)) {
        set = [location, address](sim::Machine& m, int v) {
            sim::ApplyViewEdit(m, {location, address, static_cast<std::uint32_t>(v)});
        };
    }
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
    cell.Decimal = cell.Digits != 0;
    return cell;
}

}  // namespace

WatchValue ResolveWatch(DebugController& controller, std::u16string_view name) {
    const Program* program = controller.Code();
    if (program == nullptr) return {QStringLiteral("未在调试"), {}};
    WatchValue out;
    out.What = DescribeName(*program, nullptr, name);
    if (out.What.isEmpty()) return {QStringLiteral("未知名称"), {}};
    auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
    if (name.size() == 2 && (name[0] == u'R' || name[0] == u'r') && name[1] >= u'0' &&
        name[1] <= u'7') {
        const int n = name[1] - u'0';
        out.Cell = WatchCell(controller, sim::ViewLocation::R, static_cast<std::uint32_t>(n));
        return out;
    }
    const ProgramSymbol* symbol = program->Find(name);
    if (symbol == nullptr) {
        const auto bit = BitOfByte(*program, name);
        if (!bit) {
            // "A" and the like: the accumulator.
            out.Cell = WatchCell(controller, sim::ViewLocation::A);
            return out;
        }
        out.Cell = WatchCell(controller, sim::ViewLocation::Bit, *bit);
        return out;
    }
    const std::int64_t value = symbol->Value;
    switch (symbol->Kind) {
        case SymbolKind::Byte: {
            const std::uint8_t a = u8(static_cast<int>(value));
            // As the program reaches it: RAM below 80H, the SFRs from there on (an alias
            // such as LED==P1 is the port).
            out.Cell = WatchCell(controller, sim::ViewLocation::Direct, a);
            return out;
        }
        case SymbolKind::Bit: {
            const std::uint8_t a = u8(static_cast<int>(value));
            out.Cell = WatchCell(controller, sim::ViewLocation::Bit, a);
            return out;
        }
        case SymbolKind::External: {
            const auto a = static_cast<std::uint16_t>(value);
            out.Cell = WatchCell(controller, sim::ViewLocation::Xram, a);
            return out;
        }
        case SymbolKind::Label:
        case SymbolKind::Constant: {
            const int v = static_cast<int>(value & 0xFFFF);
            out.Cell.Get = [v] { return v; };
            out.Cell.Digits = v > 0xFF ? 4 : 2;
            out.Cell.Decimal = true;
            return out;
        }
    }
    return out;
}

}  // namespace qel::app::debug
