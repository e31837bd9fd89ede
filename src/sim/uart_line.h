// The far side of a serial line with a fixed rate of its own: what it makes of the levels the
// chip put on TXD.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/machine.h"

namespace qel::sim {

// One frame as the far side took it.
struct FarFrame {
    std::uint16_t Value = 0;    // the data bits, LSB first (9 with a ninth bit)
    bool FramingError = false;  // the stop bit was 0 where the far side sampled it
    bool CutOff = false;        // the record ended before the stop bit's middle: not received
    std::uint64_t Cycle = 0;    // the start bit's falling edge
};

// Decodes a line that idles at 1 and changes at `edges` (in cycle order), as a receiver at
// `cycles_per_bit` machine cycles a bit does: a falling edge starts a frame, and the receiver
// times the whole frame from it, taking each bit at its middle: the start bit (a 1 there is a
// glitch, not a frame), `data_bits` data bits and the stop bit; a stop bit of 0 is a framing
// error. It then waits for the next falling edge. A sender off by r takes the stop bit's middle
// (data_bits + 1.5 bits on) r of a bit away from where the sender put it: up to about 5 %
// (a 10-bit frame) it is still inside. The line is known up to cycle `end`: a frame with a
// data bit sampled later, or its stop bit sampled later while the line is low at the end, is
// the last one, marked CutOff, and tells nothing of its bits.
std::vector<FarFrame> ReceiveAtRate(std::span<const LineEdge> edges, double cycles_per_bit,
                                    int data_bits, std::uint64_t end = UINT64_MAX);

}  // namespace qel::sim
