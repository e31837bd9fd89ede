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

namespace {

ValueCell WatchCell(DebugController& controller, MachineGetter get, MachineSetter set, int digits) {
    ValueCell cell = MachineCell(controller, std::move(get), std::move(set), digits);
    cell.Decimal = digits != 0;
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
        out.Cell = WatchCell(
            controller, [n](sim::Machine& m) { return m.R(n); },
            [n, u8](sim::Machine& m, int v) { m.SetR(n, u8(v)); }, 2);
        return out;
    }
    const ProgramSymbol* symbol = program->Find(name);
    if (symbol == nullptr) {
        const auto bit = BitOfByte(*program, name);
        if (!bit) {
            // "A" and the like: the accumulator.
            out.Cell = WatchCell(
                controller, [](sim::Machine& m) { return m.Sfr(sim::sfr::ACC); },
                [u8](sim::Machine& m, int v) { m.SetSfr(sim::sfr::ACC, u8(v)); }, 2);
            return out;
        }
        const std::uint8_t a = *bit;
        out.Cell = WatchCell(
            controller, [a](sim::Machine& m) { return int{m.Bit(a)}; },
            [a](sim::Machine& m, int v) { m.SetBit(a, v != 0); }, 0);
        return out;
    }
    const std::int64_t value = symbol->Value;
    switch (symbol->Kind) {
        case SymbolKind::Byte: {
            const std::uint8_t a = u8(static_cast<int>(value));
            // As the program reaches it: RAM below 80H, the SFRs from there on (an alias
            // such as LED==P1 is the port).
            out.Cell = WatchCell(
                controller, [a](sim::Machine& m) { return m.Direct(a); },
                [a](sim::Machine& m, int v) { m.SetDirect(a, static_cast<std::uint8_t>(v)); }, 2);
            return out;
        }
        case SymbolKind::Bit: {
            const std::uint8_t a = u8(static_cast<int>(value));
            out.Cell = WatchCell(
                controller, [a](sim::Machine& m) { return int{m.Bit(a)}; },
                [a](sim::Machine& m, int v) { m.SetBit(a, v != 0); }, 0);
            return out;
        }
        case SymbolKind::External: {
            const auto a = static_cast<std::uint16_t>(value);
            out.Cell = WatchCell(
                controller, [a](sim::Machine& m) { return m.Xram(a); },
                [a](sim::Machine& m, int v) { m.SetXram(a, static_cast<std::uint8_t>(v)); }, 2);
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
