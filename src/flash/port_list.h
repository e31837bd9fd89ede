// The serial ports of this computer and what they are, for --list-ports, for choosing a
// port when none is named, and for the IDE's port box.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel::flash {

struct PortInfo {
    std::string Name;         // what OpenSerialPort takes: "/dev/ttyUSB0", "COM3"
    std::string Description;  // "CH340 USB 串口", "FT232R USB UART (FTDI)", "主板串口"
    bool Usb = false;
    std::uint16_t Vendor = 0;  // USB IDs, when Usb
    std::uint16_t Product = 0;
    std::string Serial;  // the USB serial number, when the device has one
};

// Where the list is read from. On Linux: the sysfs tree under Root (normally "/", a fixture
// tree in tests). Windows reads the registry and the DOS device names and ignores Root.
struct PortListSource {
    std::filesystem::path Root = "/";
};

// The ports, sorted by name (COM2 before COM10).
std::vector<PortInfo> ListSerialPorts(const PortListSource& source);

// A name for an adapter whose product string says nothing useful (the CH340 reports
// "USB Serial"), or "" when its IDs are not known.
std::string KnownUsbAdapter(std::uint16_t vendor, std::uint16_t product);

// The USB ports of a list: the candidates when the user names no port.
std::vector<PortInfo> UsbPorts(const std::vector<PortInfo>& ports);

// One line a port: "/dev/ttyUSB0  CH340 USB 串口 (1a86:7523)".
std::string DescribePorts(const std::vector<PortInfo>& ports);

// Orders names as people count: COM2 before COM10, ttyUSB2 before ttyUSB10.
bool PortNameLess(const std::string& a, const std::string& b);

}  // namespace qel::flash
