#include "common/document.h"

#include <utility>

namespace qel {

void Document::SetLines(std::vector<std::u16string> lines) {
    if (lines.empty()) lines.emplace_back();
    lines.insert(lines.begin(), std::u16string());
    SourceLines = std::move(lines);
}

}  // namespace qel
