#include "compiler/declarations.h"

#include "chip/names.h"
#include "common/text.h"
#include "common/wildcard.h"
#include "compiler/literals.h"

namespace qel {

namespace {

// Any ASCII character other than "$", a digit or a letter ("_", ".", "-" ...).
constexpr Wildcard kBadName(u"*[ -#%-/:-@\\-`{-~[]*");
// The same, but "." is allowed, so that bit names such as P1.0 exist.
constexpr Wildcard kBadBitName(u"*[- -#%-,/:-@\\-`{-~[]*");

// The last line number (as messages count, from 1) that may hold a label: a label's
// line index is kept in four hex digits.
constexpr std::int32_t kLastLabelLine = 0xFFFF;

void ReportItem(Compilation& c, std::u16string_view item, std::u16string_view text) {
    c.ReportAbout(item, text);
}

// 20H..2FH and 80H, 88H, ... F8H hold addressable bits.
bool IsBitAddressableByte(std::int64_t address) {
    return (address >= 0x20 && address <= 0x2F) ||
           (address >= 0x80 && address <= 0xF8 && address % 8 == 0);
}

enum class Kind { Bits, Bytes, Externals };

void DefineItem(Compilation& c, Kind kind, std::u16string_view name, std::int64_t counter) {
    switch (kind) {
        case Kind::Bits:
            DefineBit(c, name, counter);
            break;
        case Kind::Bytes:
            DefineByte(c, name, counter);
            break;
        case Kind::Externals:
            // Beyond FFFFH the address wraps round (and Advance says so).
            DefineAddress(
                c, name,
                AddressValue{SymbolKind::External, static_cast<std::int32_t>(counter & 0xFFFF)});
            break;
    }
}

// One address taken: external addresses end at FFFFH.
void Advance(Compilation& c, Kind kind, std::u16string_view name, std::int64_t& counter) {
    if (kind == Kind::Externals && counter > 0xFFFF) ReportItem(c, name, u" 外部变量超出范围!");
    ++counter;
}

// The items after a declaration header: "x,y,buf*3,~,". "~" takes an address and names
// nothing; "name*n" reserves n + 1 addresses named name0..name<n>, name itself being a
// second name for the first.
void DeclareItems(Compilation& c, Kind kind, std::u16string_view items, std::int64_t& counter) {
    while (!items.empty()) {
        std::size_t comma = items.find(u',');
        std::u16string_view item = items.substr(0, comma);
        items =
            comma == std::u16string_view::npos ? std::u16string_view{} : items.substr(comma + 1);

        if (Matches<u"[!0-9]*[*]*">(item)) {
            std::size_t star = item.rfind(u'*');
            std::u16string_view base = item.substr(0, star);
            std::u16string_view count_text = item.substr(star + 1);
            std::int64_t count =
                kind == Kind::Externals ? LongValue(c, count_text) : ShortValue(c, count_text);
            bool named = base != u"~";
            if (named) DefineItem(c, kind, base, counter);
            for (std::int64_t i = 0; i <= count; ++i) {
                if (named) {
                    std::u16string element(base);
                    element += Decimal(i);
                    DefineItem(c, kind, element, counter);
                }
                Advance(c, kind, base, counter);
            }
        } else if (Matches<u"[!0-9]*">(item)) {
            if (item != u"~") DefineItem(c, kind, item, counter);
            Advance(c, kind, item, counter);
        } else if (!item.empty()) {
            ReportItem(c, item, u" 变量命名错误!");
        }
    }
}

// Splits "header:items" at the last ":"; text must contain one.
std::u16string_view BetweenPrefixAndLastColon(std::u16string_view text, std::size_t prefix) {
    std::size_t colon = text.rfind(u':');
    return text.substr(prefix, colon - prefix);
}

std::u16string_view AfterLastColon(std::u16string_view text) {
    return text.substr(text.rfind(u':') + 1);
}

}  // namespace

void DeclareBits(Compilation& c, std::u16string& text) {
    std::u16string_view t = text;
    std::u16string_view items = t;
    if (t.starts_with(u".:")) {
        items = t.substr(2);
    } else if (Matches<u".#*:*">(t)) {
        c.NextBit = ShortValue(c, BetweenPrefixAndLastColon(t, 1));
        items = AfterLastColon(t);
    } else if (Matches<u".*:*">(t)) {
        // ".flags:" starts at the first bit of the byte flags.
        std::u16string_view name = BetweenPrefixAndLastColon(t, 1);
        const std::int64_t address = ByteOperand(c, name);
        if (address >= 0x20 && address <= 0x2F) {
            c.NextBit = (address - 0x20) * 8;
        } else {
            if (!IsBitAddressableByte(address)) ReportItem(c, name, u" 不可位寻址!");
            c.NextBit = address;
        }
        items = AfterLastColon(t);
    }
    DeclareItems(c, Kind::Bits, items, c.NextBit);
    text.clear();
}

void DeclareBytes(Compilation& c, std::u16string& text) {
    std::u16string_view t = text;
    std::u16string_view items = t;
    if (t.starts_with(u"$:")) {
        items = t.substr(2);
    } else if (Matches<u"$#*:*">(t)) {
        c.NextByte = ShortValue(c, BetweenPrefixAndLastColon(t, 1));
        items = AfterLastColon(t);
    }
    DeclareItems(c, Kind::Bytes, items, c.NextByte);
    text.clear();
}

void DeclareExternals(Compilation& c, std::u16string& text) {
    std::u16string_view t = text;
    std::u16string_view items = t;
    if (t.starts_with(u"$$:")) {
        items = t.substr(3);
    } else if (Matches<u"$$#*:*">(t)) {
        c.NextExternal = LongValue(c, BetweenPrefixAndLastColon(t, 2));
        items = AfterLastColon(t);
    }
    DeclareItems(c, Kind::Externals, items, c.NextExternal);
    text.clear();
}

void DeclareLabel(Compilation& c, std::u16string& text) {
    std::size_t colon = text.rfind(u':');
    if (colon == std::u16string::npos) return;
    std::u16string header = text.substr(0, colon);
    text.erase(0, colon + 1);

    if (Matches<u"@#*">(header)) {
        const std::int64_t origin = LongValue(c, header.substr(1));
        // Only a line of the source has an address (not the built-ins' line, -1).
        const auto line = static_cast<std::size_t>(c.LineIndex);
        if (line < c.LineAddresses.size())
            c.LineAddresses[line] = static_cast<std::int32_t>(origin);
        return;
    }
    if (!Matches<u"[!0-9]*">(header) || Matches<kBadName>(header)) {
        ReportItem(c, header, u" 标号错误!");
        return;
    }
    if (c.LineIndex >= kLastLabelLine) {
        // The name is still entered (as the address 0000) so that its uses do not add
        // messages of their own.
        ReportItem(c, header, u" 标号所在行超出 65535!");
        DefineAddress(c, header, AddressValue{SymbolKind::External, 0});
        return;
    }
    DefineAddress(c, header, AddressValue{SymbolKind::Label, c.LineIndex});
}

void DefineBit(Compilation& c, std::u16string_view name, std::int64_t address) {
    if (address >= 256) {
        ReportItem(c, name, u" 变量地址溢出!");
        address = 0;
    }
    if (c.BitSymbols.Contains(name) || c.ByteSymbols.Contains(name)) {
        ReportItem(c, name, u" 重复定义!");
    } else if (Matches<kBadBitName>(name)) {
        ReportItem(c, name, u" 标识符错误!");
    } else {
        c.BitSymbols.Set(name, static_cast<std::int32_t>(address));
        c.RecordDeclaration(name, SymbolKind::Bit);
    }
}

void DefineByte(Compilation& c, std::u16string_view name, std::int64_t address) {
    if (address >= 256) {
        ReportItem(c, name, u" 变量地址溢出!");
        address = 0;
    }
    if (c.ByteSymbols.Contains(name) || c.BitSymbols.Contains(name)) {
        ReportItem(c, name, u" 重复定义!");
        return;
    }
    if (Matches<kBadName>(name)) {
        ReportItem(c, name, u" 标识符错误!");
        return;
    }
    c.ByteSymbols.Set(name, static_cast<std::int32_t>(address));
    c.RecordDeclaration(name, SymbolKind::Byte);
    if (!IsBitAddressableByte(address)) return;
    // flags at 21H also names the bits flags.0 .. flags.7 (08H..0FH); P1 at 90H names
    // P1.0 .. P1.7 (90H..97H).
    std::int64_t first_bit = address <= 0x2F ? (address - 0x20) * 8 : address;
    for (int i = 0; i < 8; ++i) {
        std::u16string bit(name);
        bit += u'.';
        bit += Decimal(i);
        DefineBit(c, bit, first_bit + i);
    }
}

void DefineAddress(Compilation& c, std::u16string_view name, const AddressValue& value) {
    if (c.AddressSymbols.Contains(name)) {
        ReportItem(c, name, u" 重复定义!");
    } else if (Matches<kBadName>(name)) {
        ReportItem(c, name, u" 标识符错误!");
    } else {
        c.AddressSymbols.Set(name, value);
        c.RecordDeclaration(name, value.Kind);
    }
}

void DefineConstant(Compilation& c, std::u16string_view statement) {
    std::size_t equals = statement.find(u"==");
    if (equals == std::u16string_view::npos) return;
    std::u16string_view name = statement.substr(0, equals);
    std::u16string_view right = statement.substr(equals + 2);

    if (name.empty() || StartsWithDigit(name)) ReportItem(c, statement, u" 语句错误!");

    if (StartsWithDigit(right)) {
        if (c.ConstantSymbols.Contains(name) || c.BitSymbols.Contains(name) ||
            c.ByteSymbols.Contains(name) || c.AddressSymbols.Contains(name)) {
            ReportItem(c, name, u" 重复定义!");
        } else {
            c.ConstantSymbols.Set(name, LongValue(c, right));
            c.RecordDeclaration(name, SymbolKind::Constant);
        }
        return;
    }

    // An alias: a second name for a variable or a label (constants cannot be aliased).
    if (const std::int32_t* byte = c.ByteSymbols.Find(right)) {
        if (c.BitSymbols.Contains(name) || c.ByteSymbols.Contains(name)) {
            ReportItem(c, name, u" 重复定义!");
        } else {
            c.ByteSymbols.Set(name, *byte);
            c.RecordDeclaration(name, SymbolKind::Byte);
        }
    } else if (const std::int32_t* bit = c.BitSymbols.Find(right)) {
        if (c.BitSymbols.Contains(name) || c.ByteSymbols.Contains(name)) {
            ReportItem(c, name, u" 重复定义!");
        } else {
            c.BitSymbols.Set(name, *bit);
            c.RecordDeclaration(name, SymbolKind::Bit);
        }
    } else if (const AddressValue* address = c.AddressSymbols.Find(right)) {
        if (c.AddressSymbols.Contains(name)) {
            ReportItem(c, name, u" 重复定义!");
        } else {
            const AddressValue value = *address;
            c.AddressSymbols.Set(name, value);
            c.RecordDeclaration(name, value.Kind);
        }
    } else {
        ReportItem(c, right, u" 未定义或错误!");
    }
}

void DeclareBuiltIns(Compilation& c) {
    // The chip's SFRs, then its bits, at the addresses the listing gives them.
    for (const chip::ChipName& row : chip::Names()) {
        if (!row.Predeclared) continue;
        std::u16string name(row.Name.begin(), row.Name.end());
        if (row.Kind == chip::NameKind::Sfr) {
            DefineByte(c, name, row.Declared);
        } else {
            DefineBit(c, name, row.Declared);
        }
    }
    // A program's own declarations start from the bottom of each space.
    c.NextByte = 0;
    c.NextBit = 0;
    c.NextExternal = 0;
}

}  // namespace qel
