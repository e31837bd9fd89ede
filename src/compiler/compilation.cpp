/*
 * Gives Compilation its messages, its declaration record and its emitted address bytes and
 * fix-ups, each tied to the current LineIndex. LineIndex must be set before these calls, and
 * LineBytes and CodeAddress must advance together.
 */
#include "compiler/compilation.h"

#include "common/text.h"

namespace qel {

void Compilation::Report(std::u16string_view text, std::u16string_view subject) {
    // LineIndex + 1 is the line number as messages count: index 11 gives 12, and the built-ins' -1
    // gives 0.
    Messages.push_back(Diagnostic{DiagnosticKind::Line, LineIndex + 1, std::u16string(subject),
                                  std::u16string(text)});
}

void Compilation::ReportAbout(std::u16string_view subject, std::u16string_view rest) {
    std::u16string text(subject);
    text += rest;
    Report(text, subject);
}

void Compilation::RecordDeclaration(std::u16string_view name, SymbolKind kind) {
    // The built-ins' index -1 and the place after the source, Source.Size(), are both recorded as
    // line -1.
    const bool in_source = LineIndex >= 0 && LineIndex < Source.Size();
    Declarations.push_back(Declared{std::u16string(name), kind, in_source ? LineIndex : -1});
}

void Compilation::EmitFixup(FixupKind kind, FixupTarget target) {
    const std::uint8_t width = kind == FixupKind::Absolute ? 2 : 1;
    // At is the offset of the zero placeholder in the line's code: with 3 bytes already in
    // LineBytes, a 2-byte fix-up fills bytes 3 and 4.
    Fixups.push_back(
        Fixup{LineIndex, static_cast<std::uint32_t>(LineBytes.size()), kind, width, target});
    LineBytes.insert(LineBytes.end(), width, 0);
    CodeAddress += width;
}

void Compilation::EmitAddress(const AddressValue& address) {
    // A label's line has no address until pass 2 is done, so the address is left to a fix-up.
    if (address.Kind == SymbolKind::Label) {
        return EmitFixup(FixupKind::Absolute, FixupTarget{FixupTargetKind::Line, address.Value});
    }
    // 0x1234 is emitted as 0x12, 0x34.
    Emit({static_cast<std::uint8_t>((address.Value >> 8) & 0xFF),
          static_cast<std::uint8_t>(address.Value & 0xFF)});
}

}  // namespace qel
