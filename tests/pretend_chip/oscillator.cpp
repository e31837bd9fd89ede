#include "oscillator.h"

namespace pretend {
namespace {

struct Band {
    std::uint8_t key;
    double low;   // Hz at trim 00
    double high;  // Hz at trim FF
};

double inBand(const Band* bands, int count, std::uint8_t key, std::uint8_t trim) {
    for (int i = 0; i < count; ++i) {
        if (bands[i].key == key)
            return bands[i].low + (bands[i].high - bands[i].low) * trim / 255.0;
    }
    // An unknown band value runs the oscillator at its slowest: a host sending it learns so
    // from the counts.
    return bands[0].low / 2;
}

}  // namespace

double stc15Frequency(std::uint8_t trim, std::uint8_t range) {
    static constexpr Band kBands[] = {
        {0xC0, 3.734e6, 6.902e6},
        {0x80, 7.526e6, 13.958e6},
        {0x40, 15.254e6, 27.614e6},
        {0x00, 23.918e6, 41.700e6},
    };
    return inBand(kBands, 4, range, trim);
}

double stc15aFrequency(std::uint8_t tr0, std::uint8_t tr1) {
    static constexpr Band kBands[] = {
        {0x18, 4.0e6, 9.0e6},
        {0x58, 8.5e6, 19.0e6},
        {0x98, 16.0e6, 34.0e6},
        {0xD8, 30.0e6, 42.0e6},
    };
    return inBand(kBands, 4, tr0, tr1);
}

double stc8Frequency(std::uint8_t trim, std::uint8_t fine) {
    return 16.77e6 + trim * 57.0e3 + (fine & 0x03) * 12.0e3;
}

}  // namespace pretend
