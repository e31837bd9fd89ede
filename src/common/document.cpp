/*
 * Keeps the rule that a document always has at least one line when its whole text is replaced.
 */
#include "common/document.h"

#include <utility>

namespace qel {

void Document::SetLines(std::vector<std::u16string> lines) {
    if (lines.empty()) lines.emplace_back();
    Edit() = std::move(lines);
}

}  // namespace qel
