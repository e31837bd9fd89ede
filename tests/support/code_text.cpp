/*
 * Converts between a line's bytes and fix-ups and the shorthand text of code_text.h, in both
 * directions. CodeText walks the bytes and puts each of the line's fix-ups' markers in place of
 * the bytes that fix-up covers. EmitCodeText parses such a text and hands each byte or marker to
 * the Compilation's Emit or EmitFixup. HexNumber and DecimalNumber read the fixed-width numbers
 * inside the markers.
 */
#include "support/code_text.h"

#include "common/text.h"

namespace qeltest {

namespace {

// Pads with leading zeros to four digits, e.g. 7 gives "0007"; a longer number keeps all its
// digits.
std::u16string FourDigits(std::int32_t number) {
    std::u16string digits = qel::Decimal(number);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), u'0');
    return digits;
}

std::u16string FixupText(const qel::Fixup& fixup) {
    using qel::FixupTargetKind;
    if (fixup.Target.Kind == FixupTargetKind::Line) {
        // A line target always prints as ':' and four hex digits, whatever the fix-up's Kind.
        return u":" + qel::Hex(static_cast<std::uint32_t>(fixup.Target.Index), 4);
    }
    // Structure targets: ';' for absolute and '!' otherwise, then '{' for a begin and '}' for an
    // end, then four decimal digits.
    std::u16string text = fixup.Kind == qel::FixupKind::Absolute ? u";" : u"!";
    text += fixup.Target.Kind == FixupTargetKind::StructureBegin ? u'{' : u'}';
    return text + FourDigits(fixup.Target.Index);
}

std::int32_t HexNumber(std::u16string_view digits) {
    std::int32_t value = 0;
    for (char16_t d : digits) value = value * 16 + qel::HexDigitValue(d);
    return value;
}

std::int32_t DecimalNumber(std::u16string_view digits) {
    std::int32_t value = 0;
    for (char16_t d : digits) value = value * 10 + (d - u'0');
    return value;
}

}  // namespace

std::u16string CodeText(const std::vector<std::uint8_t>& bytes, std::span<const qel::Fixup> fixups,
                        std::int32_t line) {
    std::u16string text;
    std::size_t at = 0;
    for (const qel::Fixup& fixup : fixups) {
        // Fix-ups of other lines are left out of this line's text.
        if (fixup.SourceIndex != line) continue;
        for (; at < fixup.At && at < bytes.size(); ++at) text += qel::Hex(bytes[at], 2);
        text += FixupText(fixup);
        // The marker stands for the fix-up's Width bytes, so they are skipped rather than printed
        // as hex.
        at += fixup.Width;
    }
    for (; at < bytes.size(); ++at) text += qel::Hex(bytes[at], 2);
    return text;
}

void EmitCodeText(qel::Compilation& c, std::u16string_view text) {
    using qel::FixupKind;
    using qel::FixupTargetKind;
    for (std::size_t i = 0; i < text.size();) {
        const char16_t ch = text[i];
        // A ':' marker is 5 characters (colon and 4 hex digits), and ';' or '!' markers are 6
        // (sign, brace and 4 decimal digits); anything else is two hex digits, one byte. E.g.
        // "E8:001A" emits E8H, then an absolute line fix-up to 1AH.
        if (ch == u':') {
            c.EmitFixup(FixupKind::Absolute,
                        {FixupTargetKind::Line, HexNumber(text.substr(i + 1, 4))});
            i += 5;
        } else if (ch == u';' || ch == u'!') {
            const FixupTargetKind kind = text[i + 1] == u'{' ? FixupTargetKind::StructureBegin
                                                             : FixupTargetKind::StructureEnd;
            c.EmitFixup(ch == u';' ? FixupKind::Absolute : FixupKind::Relative,
                        {kind, DecimalNumber(text.substr(i + 2, 4))});
            i += 6;
        } else {
            c.Emit(static_cast<std::uint8_t>(HexNumber(text.substr(i, 2))));
            i += 2;
        }
    }
}

}  // namespace qeltest
