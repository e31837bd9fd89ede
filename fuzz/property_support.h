// What the property checks share: the reader of an operation stream and the printable
// form of bytes for messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qelfuzz {

// Bytes as text for a message: printable ASCII as itself, anything else as \xHH; at most
// 200 bytes, then "...".
std::string Printable(std::string_view bytes);

// Reads the operation stream; past the end every read gives 0.
class Reader {
  public:
    explicit Reader(std::string_view data) : data_(data) {}
    bool AtEnd() const { return at_ >= data_.size(); }
    unsigned Byte() { return at_ < data_.size() ? static_cast<unsigned char>(data_[at_++]) : 0u; }
    std::int32_t Range(std::int32_t low, std::int32_t high) {
        std::uint32_t span = static_cast<std::uint32_t>(high - low) + 1;
        std::uint32_t value = Byte() | (Byte() << 8);
        return low + static_cast<std::int32_t>(value % span);
    }
    std::int32_t Small(std::int32_t high) {
        return static_cast<std::int32_t>(Byte() % static_cast<unsigned>(high + 1));
    }
    // One character: mostly ASCII (line ends, tab and controls included), some Chinese
    // characters, and now and then any UTF-16 unit at all.
    char16_t Character() {
        unsigned b = Byte();
        if (b < 0x80) return static_cast<char16_t>(b);
        if (b < 0xF0) return static_cast<char16_t>(0x4E00 + (b - 0x80) * 37);
        return static_cast<char16_t>(Byte() << 8 | Byte());
    }
    std::u16string Text(std::size_t max_length) {
        std::size_t length = Byte() % (max_length + 1);
        std::u16string text;
        for (std::size_t i = 0; i < length && !AtEnd(); ++i) text.push_back(Character());
        return text;
    }

  private:
    std::string_view data_;
    std::size_t at_ = 0;
};

}  // namespace qelfuzz
