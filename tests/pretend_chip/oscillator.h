// The internal RC oscillators the flasher calibrates. A challenge sets the trim registers; the
// chip then times the host's pulses with the clock they give, and the counts are all the host
// sees. The bands below reproduce the counts recorded from real chips closely enough for a
// host to calibrate against them as it would against silicon; between recorded points the
// frequency is linear in the trim value.
#pragma once

#include <cstdint>

namespace pretend {

// STC15 with boot loader 7.x: the range byte (00, 40, 80, C0) picks a band, the trim byte moves
// inside it.
double stc15Frequency(std::uint8_t trim, std::uint8_t range);
// STC15 with boot loader 6.x: TR0 (18, 58, 98, D8) is the coarse band, TR1 the trim inside it.
double stc15aFrequency(std::uint8_t tr0, std::uint8_t tr1);
// STC8: one trim byte over roughly 17 to 31 MHz, and a fine adjust 0..3.
double stc8Frequency(std::uint8_t trim, std::uint8_t fine);

}  // namespace pretend
