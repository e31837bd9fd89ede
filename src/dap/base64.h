// Base64 (RFC 4648, with padding), the protocol's form for memory contents.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel::dap {

std::string EncodeBase64(std::string_view bytes);
// Nothing when text is not base64 (padding may be left out; blanks are not allowed).
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace qel::dap
