// What the far side of the serial line made of a run with --uart-baud: the frames it took from
// TXD at its own rate, those with a framing error, and the frames the chip took with a stop
// bit of 0 from what the far side sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/uart_line.h"

namespace qel::qelsim {

struct FarSide {
    std::uint64_t Baud = 0;
    std::string Text;                           // the bytes it received, framing errors included
    std::vector<sim::FarFrame> Frames;          // as it took them, a cut-off one last
    bool CutOff = false;                        // the run ended in the middle of the last frame
    std::vector<std::size_t> Errors;            // the indices of Frames with a framing error
    std::vector<sim::FramingError> ChipErrors;  // the chip's frames with a stop bit of 0
};

// Machine cycles a bit at `baud` with the crystal `xtal` (12 oscillator periods a cycle).
double CyclesPerBit(double xtal, std::uint64_t baud);

// Sets the machine up for a far side at `baud`: the receive script goes out at that rate and
// TXD is recorded.
void ConnectFarSide(sim::Machine& machine, double xtal, std::uint64_t baud);

// Decodes what the program sent as the far side takes it; 9 data bits when the serial port
// ends in mode 2 or 3, else 8. After a halt the line idles for good; after any other stop
// what it would have carried is unknown, and a frame the far side was still taking is cut off.
FarSide ReadFarSide(const sim::Machine& machine, double xtal, std::uint64_t baud, bool halted);

// The framing errors as problem lines ("UART: 第 3 个字节 41H ... 帧错误"), without the file
// name; at most `limit` of each side, then how many more.
std::vector<std::string> FarSideProblems(const FarSide& far, double xtal, std::size_t limit = 10);

// "第 1, 3 个字节帧错误" for the errors among the first `count` bytes, and the frame the run
// cut off when it falls among them ("" when neither).
std::string FramingNote(const FarSide& far, std::size_t count);

// "0.5ms", "120us": a time at the crystal for messages.
std::string CycleTime(std::uint64_t cycle, double xtal);

}  // namespace qel::qelsim
