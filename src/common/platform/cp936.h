// Code page 936 (GBK) as this platform knows it: the C library's converter (iconv) where
// there is one, or a table made from that converter when the program was built (Windows,
// whose own code page 936 tables differ from it in places). Either way both builds convert
// every byte sequence the same. GbkConverter (common/gbk.h) caches what this says.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qel::platform {

class Cp936 {
  public:
    Cp936();
    ~Cp936();
    Cp936(const Cp936&) = delete;
    Cp936& operator=(const Cp936&) = delete;

    // False when there is no code page 936 here (a C library built without it); then
    // nothing below finds a character.
    bool ok() const;
    // The character of bytes (one byte 80H..FFH, or a lead byte and a trail byte) if they
    // are one character from U+0080 (no surrogate) that converts back to the same bytes;
    // 0 otherwise.
    char16_t Character(std::string_view bytes);
    // The characters of the pairs of lead with the trail bytes 40H..FFH (row[trail - 40H]),
    // exactly as Character gives them pair by pair, at a small part of the cost. False
    // (row untouched) when the row has to be asked pair by pair.
    bool FillRow(int lead, char16_t* row);
    // The bytes the converter gives for c, not checked on the way back; false if none.
    bool Encode(char16_t c, std::string& bytes);
    // Whether bytes decode to c alone (not checked on the way back).
    bool Decodes(std::string_view bytes, char16_t c);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qel::platform
