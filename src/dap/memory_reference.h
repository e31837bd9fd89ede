// Memory references, the protocol's opaque names for a place in memory: code addresses as
// plain hexadecimal ("0x0123", as the disassembly view wants them), internal RAM as
// "I:0x30", external RAM as "X:0x0100". Reading back also takes "C:" for code and QEL's
// numbers ("I:30H").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel::dap {

enum class Space : std::uint8_t { Code, Iram, Xram };

struct MemoryPlace {
    Space Where = Space::Code;
    std::int64_t Address = 0;
};

std::string MemoryReference(Space where, std::uint32_t address);
std::optional<MemoryPlace> ParseMemoryReference(std::string_view text);

}  // namespace qel::dap
