/*
 * Builds the PortError values that a real port returns, each a kind plus a Chinese message led by
 * the port's name, so every platform reports the same failure in the same words.
 */
#include "flash/port_errors.h"

namespace qel::flash {

PortError PortNotFound(const std::string& name) {
    return {PortErrorKind::NotFound, name + ": 串口不存在"};
}

PortError PortBusy(const std::string& name) {
    return {PortErrorKind::Busy, name + ": 串口正被占用 (请先关闭使用它的程序)"};
}

PortError PortGone(const std::string& name) {
    return {PortErrorKind::NotFound, name + ": 串口已断开 (USB 串口被拔出或断电?)"};
}

PortError PortWriteStalled(const std::string& name) {
    return {PortErrorKind::Io, name + ": 写串口超时 (数据发不出去)"};
}

PortError PortWithoutLine(const std::string& name, ModemLine line, const std::string& detail) {
    const char* label = line == ModemLine::Dtr ? "DTR" : "RTS";
    std::string text = name + ": 串口没有 " + label + " 线, 不能用它控制电源";
    // An empty detail adds nothing, so no empty brackets appear.
    if (!detail.empty()) text += " (" + detail + ")";
    return {PortErrorKind::Unsupported, text};
}

PortError CheckKeptSettings(const std::string& name, std::uint32_t baud, Parity parity,
                            bool baudKept, bool evenKept) {
    if (!baudKept) {
        return {PortErrorKind::Unsupported, name + ": 串口不接受波特率 " + std::to_string(baud)};
    }
    // Parity is fine when what was kept matches what was asked: even asked and kept, or none asked
    // and none kept. The rate is checked first, so a wrong rate is reported even when the parity
    // also differs.
    if (evenKept == (parity == Parity::Even)) return {};
    if (parity == Parity::Even) {
        return {PortErrorKind::Unsupported,
                name + ": 串口不支持偶校验 (设置后读回的是无校验; 虚拟串口可用 --no-parity)"};
    }
    return {PortErrorKind::Unsupported, name + ": 串口不能关闭校验"};
}

}  // namespace qel::flash
