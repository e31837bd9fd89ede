// Code page 936 from the C library's converter.
#include "common/platform/cp936.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

namespace qel::platform {
namespace {

bool IsSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Trail bytes of a pair run from 40H to FFH.
constexpr int kFirstTrail = 0x40;
constexpr int kTrails = 0x100 - kFirstTrail;

class Iconv {
  public:
    Iconv() = default;
    ~Iconv() { Close(); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool Open(const char* to, const char* from) {
        Close();
        handle_ = iconv_open(to, from);
        return ok();
    }
    void Close() {
        if (ok()) iconv_close(handle_);
        handle_ = reinterpret_cast<iconv_t>(-1);
    }
    bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in (a character or two); false unless every byte converted.
    bool Convert(std::string_view in, std::string& out) {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char buffer[16];
        char* in_ptr = const_cast<char*>(in.data());
        std::size_t in_left = in.size();
        char* out_ptr = buffer;
        std::size_t out_left = sizeof buffer;
        std::size_t result = iconv(handle_, &in_ptr, &in_left, &out_ptr, &out_left);
        if (result != 0 || in_left != 0) return false;
        out.assign(buffer, sizeof buffer - out_left);
        return true;
    }
    // Converts all of in, however long; false unless every byte converted.
    bool ConvertAll(std::string_view in, std::string& out) {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        out.assign(in.size() * 2 + 16, '\0');
        char* in_ptr = const_cast<char*>(in.data());
        std::size_t in_left = in.size();
        char* out_ptr = out.data();
        std::size_t out_left = out.size();
        std::size_t result = iconv(handle_, &in_ptr, &in_left, &out_ptr, &out_left);
        out.resize(out.size() - out_left);
        return result == 0 && in_left == 0;
    }
    // One iconv call from the initial state.
    std::size_t Raw(char** in, std::size_t* in_left, char** out, std::size_t* out_left) {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        return iconv(handle_, in, in_left, out, out_left);
    }

  private:
    iconv_t handle_ = reinterpret_cast<iconv_t>(-1);
};

std::string_view UnitsOf(const char16_t& c) {
    return std::string_view(reinterpret_cast<const char*>(&c), 2);
}

}  // namespace

struct Cp936::Impl {
    Impl() {
        const char* utf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
        for (const char* name : {"CP936", "GBK"}) {
            if (decoder.Open(utf16, name) && encoder.Open(name, utf16)) {
                ok = true;
                break;
            }
            decoder.Close();
            encoder.Close();
        }
    }

    Iconv decoder;
    Iconv encoder;
    bool ok = false;
};

Cp936::Cp936() : impl_(std::make_unique<Impl>()) {}
Cp936::~Cp936() = default;

bool Cp936::ok() const {
    return impl_->ok;
}

char16_t Cp936::Character(std::string_view bytes) {
    if (!impl_->ok) return 0;
    std::string units, back;
    if (!impl_->decoder.Convert(bytes, units) || units.size() != 2) return 0;
    char16_t c;
    std::memcpy(&c, units.data(), 2);
    if (c < 0x80 || IsSurrogate(c)) return 0;
    if (!impl_->encoder.Convert(units, back) || back != bytes) return 0;
    return c;
}

// The pairs are converted a run at a time (the converter stops only at a pair that is no
// character) and checked by converting the row back in one call.
bool Cp936::FillRow(int lead, char16_t* row) {
    if (!impl_->ok) return false;
    char in[kTrails * 2];
    for (int k = 0; k < kTrails; ++k) {
        in[2 * k] = static_cast<char>(lead);
        in[2 * k + 1] = static_cast<char>(kFirstTrail + k);
    }
    std::array<char16_t, kTrails> chars{};
    int pair = 0;
    while (pair < kTrails) {
        char* in_ptr = in + 2 * pair;
        std::size_t in_left = static_cast<std::size_t>(kTrails - pair) * 2;
        char16_t out[kTrails];
        char* out_ptr = reinterpret_cast<char*>(out);
        std::size_t out_left = sizeof out;
        const std::size_t offered = in_left;
        std::size_t result = impl_->decoder.Raw(&in_ptr, &in_left, &out_ptr, &out_left);
        const std::size_t used = offered - in_left;
        const std::size_t units = (sizeof out - out_left) / 2;
        // Every character of the row is one pair and one UTF-16 unit, converted exactly.
        if (used % 2 != 0 || units != used / 2) return false;
        if (result != 0 && (result != static_cast<std::size_t>(-1) || errno != EILSEQ)) {
            return false;
        }
        for (std::size_t k = 0; k < units; ++k) {
            chars[static_cast<std::size_t>(pair) + k] = out[k];
        }
        pair += static_cast<int>(units);
        if (result != 0) ++pair;  // this pair is no character
    }
    std::u16string decoded;
    std::string pairs;
    for (int k = 0; k < kTrails; ++k) {
        const char16_t c = chars[static_cast<std::size_t>(k)];
        if (c == 0) continue;
        if (c < 0x80 || IsSurrogate(c)) return false;
        decoded += c;
        pairs.append(in + 2 * k, 2);
    }
    std::string back;
    const std::string_view units(reinterpret_cast<const char*>(decoded.data()), decoded.size() * 2);
    // Each character of code page 936 has at most two bytes, so equal totals mean that
    // every character converted back to its own pair.
    if (!impl_->encoder.ConvertAll(units, back) || back != pairs) return false;
    std::copy(chars.begin(), chars.end(), row);
    return true;
}

bool Cp936::Encode(char16_t c, std::string& bytes) {
    return impl_->ok && impl_->encoder.Convert(UnitsOf(c), bytes);
}

bool Cp936::Decodes(std::string_view bytes, char16_t c) {
    std::string units;
    return impl_->ok && impl_->decoder.Convert(bytes, units) && units == UnitsOf(c);
}

}  // namespace qel::platform
