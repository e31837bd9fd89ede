/*
 * Decodes the TXD edges the simulator recorded into the bytes a serial peer at a chosen baud would
 * receive, and turns those framing errors and the chip's own receive errors into message lines.
 * ConnectFarSide must run before the simulation so the receive bit time is set and TXD is
 * recorded. ReadFarSide reads the result afterwards, and FarSideProblems and FramingNote format
 * it.
 */
#include "cli/qelsim_uart.h"

#include "cli/qelsim_expect.h"

#include "sim/names.h"
#include "sim/opcodes.h"

namespace qel::qelsim {

namespace {

int DataBits(const sim::Machine& machine) {
    // SCON bits 7..6 are the 8051 serial mode; modes 2 and 3 (value 2 or more) carry a ninth data
    // bit.
    return machine.Sfr(sim::sfr::SCON) >> 6 >= 2 ? 9 : 8;
}

}  // namespace

double CyclesPerBit(double xtal, std::uint64_t baud) {
    // Example: 11059200 / 12 / 9600 = 96 machine cycles per bit.
    return xtal / 12.0 / static_cast<double>(baud);
}

void ConnectFarSide(sim::Machine& machine, double xtal, std::uint64_t baud) {
    machine.SetReceiveBitTime(CyclesPerBit(xtal, baud));
    machine.SetTxdRecording(true);
}

FarSide ReadFarSide(const sim::Machine& machine, double xtal, std::uint64_t baud, bool halted) {
    FarSide far;
    far.Baud = baud;
    // After a halt the line is read to no end, so a pending frame completes; otherwise decoding
    // stops at the current cycle and a frame still in flight comes back cut off.
    far.Frames = sim::ReceiveAtRate(machine.TxdEdges(), CyclesPerBit(xtal, baud), DataBits(machine),
                                    halted ? UINT64_MAX : machine.Cycles());
    // Only the last frame can be cut off.
    if (!far.Frames.empty() && far.Frames.back().CutOff) far.CutOff = true;
    for (std::size_t i = 0; i < far.Frames.size(); ++i) {
        // The cut-off frame stays out of Text, so Text.size() then equals its index, Frames.size()
        // - 1.
        if (far.Frames[i].CutOff) break;
        far.Text += static_cast<char>(far.Frames[i].Value & 0xFF);
        if (far.Frames[i].FramingError) far.Errors.push_back(i);
    }
    far.ChipErrors = machine.ReceiveFramingErrors();
    return far;
}

std::string CycleTime(std::uint64_t cycle, double xtal) {
    // 96 cycles at 11.0592 MHz is 96 * 12 / 11059200, about 104 us.
    return SecondsText(static_cast<double>(cycle) * 12.0 / xtal, 6);
}

std::vector<std::string> FarSideProblems(const FarSide& far, double xtal, std::size_t limit) {
    std::vector<std::string> lines;
    const std::string baud = std::to_string(far.Baud);
    // The limit applies to the far side's errors and the chip's errors separately.
    for (std::size_t k = 0; k < far.Errors.size() && k < limit; ++k) {
        const sim::FarFrame& f = far.Frames[far.Errors[k]];
        lines.push_back("UART: 第 " + std::to_string(far.Errors[k] + 1) + " 个字节 " +
                        sim::QelHex(f.Value & 0xFF, 2) + " 帧错误: 在 " + CycleTime(f.Cycle, xtal) +
                        " 开始, 按 " + baud + " 波特采样时停止位为 0");
    }
    if (far.Errors.size() > limit) {
        lines.push_back("UART: 还有 " + std::to_string(far.Errors.size() - limit) +
                        " 个字节帧错误 (共 " + std::to_string(far.Errors.size()) + " 个)");
    }
    if (far.CutOff) {
        lines.push_back("UART: 第 " + std::to_string(far.Frames.size()) + " 个字节在 " +
                        CycleTime(far.Frames.back().Cycle, xtal) +
                        " 开始, 运行结束时还没发完, 不算收到");
    }
    for (std::size_t k = 0; k < far.ChipErrors.size() && k < limit; ++k) {
        const sim::FramingError& e = far.ChipErrors[k];
        lines.push_back("RXD: 第 " + std::to_string(e.Frame + 1) + " 个帧帧错误: 串口在 " +
                        CycleTime(e.Cycle, xtal) + " 采样的停止位为 0 (对方以 " + baud +
                        " 波特发送)");
    }
    if (far.ChipErrors.size() > limit) {
        lines.push_back("RXD: 还有 " + std::to_string(far.ChipErrors.size() - limit) +
                        " 个帧停止位为 0 (共 " + std::to_string(far.ChipErrors.size()) + " 个)");
    }
    return lines;
}

std::string FramingNote(const FarSide& far, std::size_t count) {
    std::string which;
    for (const std::size_t i : far.Errors) {
        // Errors was filled in ascending order, so the first index past count ends the list.
        if (i >= count) break;
        which += (which.empty() ? "" : ", ") + std::to_string(i + 1);
    }
    std::string note = which.empty() ? "" : "第 " + which + " 个字节帧错误";
    // The cut-off frame's index equals Text.size(), so this tests whether it falls among the first
    // count bytes.
    if (far.CutOff && far.Text.size() < count) {
        note += (note.empty() ? "" : ", ") + std::string("第 ") +
                std::to_string(far.Frames.size()) + " 个字节被运行结束截断";
    }
    return note;
}

}  // namespace qel::qelsim
