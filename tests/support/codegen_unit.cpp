/*
 * Builds the fixture for table-driven translator tests. The CodegenUnit constructor declares the
 * built-ins and the fixed symbols on a Compilation over its own Document and places it on line
 * index kLineIndex. Run clears the line's bytes, fix-ups and messages, calls the translator and
 * renders what it emitted with CodeText. ExpectRows checks each row in a fresh unit, and
 * ExpectRowsAssemble compares the rows' code text with the bytes as31 makes from their mnemonics.
 */
#include "support/codegen_unit.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "compiler/declarations.h"
#include "support/assembler.h"
#include "support/code_text.h"

namespace qeltest {

// document_ is declared before c_, so it is built before the Compilation that takes it.
CodegenUnit::CodegenUnit() : c_(document_) {
    qel::DeclareBuiltIns(c_);
    qel::DefineByte(c_, u"X", 0x30);
    qel::DefineByte(c_, u"R3", 0x31);
    qel::DefineBit(c_, u"FLAG", 0x10);
    qel::DefineAddress(c_, u"XR", {qel::SymbolKind::External, 0x1000});
    qel::DefineAddress(c_, u"L", {qel::SymbolKind::Label, 0x0A});
    c_.ConstantSymbols.Set(u"N", 10);
    c_.ConstantSymbols.Set(u"Z", 0);
    c_.ConstantSymbols.Set(u"BIG", 300);
    qel::DefineByte(c_, u"$temp", 0x3F);
    // CodeText keeps only fix-ups whose SourceIndex equals kLineIndex, so Run renders against the
    // same index.
    c_.LineIndex = kLineIndex;
}

UnitResult CodegenUnit::Run(std::u16string_view statement,
                            const std::function<void(qel::Compilation&)>& translate) {
    c_.CurrentStatement = std::u16string(statement);
    c_.LineBytes.clear();
    c_.Fixups.clear();
    c_.Messages.clear();
    // The byte count is the CodeAddress advance, not LineBytes' size, so ExpectRows also checks
    // that the translator moves the address by as much as its code stands for.
    const std::int32_t start = c_.CodeAddress;
    translate(c_);
    return {CodeText(c_.LineBytes, c_.Fixups, kLineIndex), MessageLines(c_.Messages), c_.CodeAddress - start};
}

void ExpectRows(std::span<const CodeRow> rows, const StatementOf& statement_of,
                const Translator& translate) {
    for (const CodeRow& row : rows) {
        const std::u16string statement = statement_of(row.input);
        SCOPED_TRACE("statement " + qel::ToUtf8(statement));
        // A fresh unit per row, so no earlier row's code address or messages carry over.
        CodegenUnit unit;
        UnitResult result =
            unit.Run(statement, [&](qel::Compilation& c) { translate(c, row.input); });
        // Compared as UTF-8 so a failure prints readable text.
        EXPECT_EQ(qel::ToUtf8(result.code), qel::ToUtf8(row.code));
        std::vector<std::string> messages, expected;
        for (const auto& m : result.messages) messages.push_back(qel::ToUtf8(m));
        for (const auto& m : row.messages) expected.push_back(qel::ToUtf8(m));
        EXPECT_EQ(messages, expected);
        EXPECT_EQ(result.bytes, ExpectedBytes(row.code));
    }
}

void ExpectRowsAssemble(std::span<const CodeRow> rows) {
    if (!AssemblerAvailable()) GTEST_SKIP() << "as31 not installed";
    std::vector<std::string> sources;
    std::vector<const CodeRow*> checked;
    for (const CodeRow& row : rows) {
        // Rows without mnemonics are skipped; checked keeps the row behind each source, so
        // bytes[k] maps back to its row.
        if (row.mnemonics.empty()) continue;
        sources.push_back(row.mnemonics);
        checked.push_back(&row);
    }
    // Fails when no row has mnemonics, since nothing would be checked.
    ASSERT_FALSE(sources.empty());
    const std::vector<std::string> bytes = AssembleRows(sources);
    for (std::size_t k = 0; k < checked.size(); ++k) {
        EXPECT_EQ(qel::ToUtf8(checked[k]->code), bytes[k])
            << "input " << qel::ToUtf8(checked[k]->input) << ": " << checked[k]->mnemonics;
    }
}

std::int32_t ExpectedBytes(std::u16string_view code) {
    std::int32_t bytes = 0;
    std::size_t i = 0;
    while (i < code.size()) {
        // Each marker counts as the bytes it stands for, e.g. "E8:001A!}0002" is 1 + 2 + 1 = 4
        // bytes.
        if (code[i] == u':') {
            bytes += 2, i += 5;
        } else if (code[i] == u';') {
            bytes += 2, i += 6;
        } else if (code[i] == u'!') {
            bytes += 1, i += 6;
        } else {
            bytes += 1, i += 2;
        }
    }
    return bytes;
}

}  // namespace qeltest
