/*
 * Compiles one statement in isolation the way pass 2 would. The declaration lines and the
 * statement go into a Document, only the earlier lines get pass-1 declarations, and the statement
 * alone is compiled from code address 0. Its bytes, fix-ups and messages are then rendered as
 * text. CompileProgram instead runs the whole driver on in-memory lines.
 */
#include "support/translate.h"

#include <utility>

#include "common/document.h"
#include "compiler/compilation.h"
#include "compiler/declarations.h"
#include "compiler/structures.h"
#include "support/code_text.h"

namespace qeltest {

Translation Translate(std::vector<std::u16string> declarations, std::u16string_view statement,
                      bool inside_structure) {
    const auto statement_index = static_cast<std::int32_t>(declarations.size());
    declarations.emplace_back(statement);
    qel::Document document;
    document.SetLines(std::move(declarations));

    qel::Compilation c(document);
    // There is one address slot per document line plus one more, for the index Size() that the
    // $temp declaration below uses.
    const std::size_t slots = static_cast<std::size_t>(document.Size()) + 1;
    c.LineAddresses.assign(slots, 0);

    qel::DeclareBuiltIns(c);
    // The statement's own line is never pass-1 declared, so a constant on it can take a name that
    // an earlier "==" line already used.
    for (std::int32_t i = 0; i < statement_index; ++i) {
        c.LineIndex = i;
        std::u16string text = qel::NormaliseLine(document[i]);
        qel::DeclareLine(c, text);
    }
    c.LineIndex = document.Size();
    std::u16string stack = u"$:$temp,";
    qel::DeclareBytes(c, stack);

    // Pass-1 declarations such as origins may move the code address, so it is reset before the
    // statement is compiled.
    c.CodeAddress = 0;
    c.LineIndex = statement_index;
    c.CurrentStatement = std::u16string(statement);
    c.LineBytes.clear();
    if (inside_structure) qel::OpenStructure(c, 0);
    // The start is taken after OpenStructure, so bytes counts only what the statement itself
    // added.
    const std::int32_t start = c.CodeAddress;
    qel::CompileStatement(c, statement);

    Translation result;
    result.code = CodeText(c.LineBytes, c.Fixups, statement_index);
    result.messages = MessageLines(c.Messages);
    result.bytes = c.CodeAddress - start;
    return result;
}

qel::CompileResult CompileProgram(std::vector<std::u16string> lines) {
    qel::Document document;
    document.SetLines(std::move(lines));
    return qel::CompileDocument(document, u"TEST.QEL");
}

}  // namespace qeltest
