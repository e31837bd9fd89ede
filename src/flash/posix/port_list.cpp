// Serial ports from sysfs: every entry of /sys/class/tty with a device behind it. The
// kernel makes ttyS0..ttyS31 whether or not a UART is there, so a ttyS counts only when its
// "type" is not 0 (PORT_UNKNOWN). For USB adapters the IDs and strings are read from the
// USB device, the nearest directory above the tty's device that has an idVendor.
#include <algorithm>
#include <fstream>
#include <system_error>

#include "flash/port_list.h"

namespace qel::flash {

namespace {

namespace fs = std::filesystem;

std::string ReadLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::uint16_t ReadHex(const fs::path& file) {
    const std::string text = ReadLine(file);
    try {
        return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
    } catch (const std::exception&) {
        return 0;
    }
}

// The USB device a tty hangs from: a few levels up (port, interface, device), not beyond.
std::optional<fs::path> UsbDevice(fs::path device) {
    std::error_code ec;
    for (int level = 0; level < 4 && !device.empty(); ++level) {
        if (fs::exists(device / "idVendor", ec)) return device;
        const fs::path parent = device.parent_path();
        if (parent == device) break;
        device = parent;
    }
    return std::nullopt;
}

std::string UsbDescription(const fs::path& usb, std::uint16_t vendor, std::uint16_t product) {
    const std::string known = KnownUsbAdapter(vendor, product);
    if (!known.empty()) return known;
    const std::string name = ReadLine(usb / "product");
    const std::string maker = ReadLine(usb / "manufacturer");
    if (name.empty()) return maker.empty() ? "USB 串口" : maker + " USB 串口";
    return maker.empty() ? name : name + " (" + maker + ")";
}

bool HasUart(const fs::path& tty) {
    const std::string type = ReadLine(tty / "type");
    return !type.empty() && type != "0";
}

std::optional<PortInfo> Describe(const fs::path& tty, const std::string& name) {
    std::error_code ec;
    const fs::path device = fs::canonical(tty / "device", ec);
    if (ec) return std::nullopt;  // a virtual terminal, a pseudo-terminal: no hardware
    PortInfo port;
    port.Name = "/dev/" + name;
    if (const auto usb = UsbDevice(device)) {
        port.Usb = true;
        port.Vendor = ReadHex(*usb / "idVendor");
        port.Product = ReadHex(*usb / "idProduct");
        port.Serial = ReadLine(*usb / "serial");
        port.Description = UsbDescription(*usb, port.Vendor, port.Product);
        return port;
    }
    if (name.starts_with("ttyS")) {
        if (!HasUart(tty)) return std::nullopt;
        port.Description = "主板串口";
        return port;
    }
    port.Description = "板载串口";
    return port;
}

}  // namespace

std::vector<PortInfo> ListSerialPorts(const PortListSource& source) {
    std::vector<PortInfo> ports;
    const fs::path classDir = source.Root / "sys" / "class" / "tty";
    std::error_code ec;
    for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (auto port = Describe(it->path(), name)) ports.push_back(std::move(*port));
    }
    std::sort(ports.begin(), ports.end(),
              [](const PortInfo& a, const PortInfo& b) { return PortNameLess(a.Name, b.Name); });
    return ports;
}

}  // namespace qel::flash
