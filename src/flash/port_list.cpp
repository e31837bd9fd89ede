/*
 * Platform-independent help for listing serial ports: naming known USB-serial adapters by their
 * vendor and product IDs, picking out the USB ports, formatting the list as aligned lines, and
 * ordering names so that digit runs compare as numbers.
 */
#include "flash/port_list.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace qel::flash {

namespace {

struct KnownAdapter {
    std::uint16_t Vendor;
    std::uint16_t Product;
    const char* Name;
};

// The USB-serial chips on the boards and cables people program 8051s with.
constexpr std::array<KnownAdapter, 9> kKnownAdapters = {{
    {0x1a86, 0x7523, "CH340 USB 串口"},
    {0x1a86, 0x5523, "CH341 USB 串口"},
    {0x1a86, 0x55d4, "CH9102 USB 串口"},
    {0x0403, 0x6001, "FT232R USB 串口 (FTDI)"},
    {0x0403, 0x6015, "FT230X USB 串口 (FTDI)"},
    {0x067b, 0x2303, "PL2303 USB 串口"},
    {0x067b, 0x23a3, "PL2303GC USB 串口"},
    {0x10c4, 0xea60, "CP210x USB 串口"},
    {0x1a86, 0x7522, "CH340K USB 串口"},
}};

// Prints four lowercase hex digits with leading zeros, so 0x67b comes out as 067b.
std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

}  // namespace

std::string KnownUsbAdapter(std::uint16_t vendor, std::uint16_t product) {
    for (const KnownAdapter& known : kKnownAdapters) {
        if (known.Vendor == vendor && known.Product == product) return known.Name;
    }
    // An empty name tells the caller to fall back to what the device itself reports.
    return "";
}

std::vector<PortInfo> UsbPorts(const std::vector<PortInfo>& ports) {
    std::vector<PortInfo> usb;
    std::copy_if(ports.begin(), ports.end(), std::back_inserter(usb),
                 [](const PortInfo& port) { return port.Usb; });
    return usb;
}

std::string DescribePorts(const std::vector<PortInfo>& ports) {
    std::size_t width = 0;
    // Names are padded to the longest name plus two spaces, so the descriptions line up in one
    // column.
    for (const PortInfo& port : ports) width = std::max(width, port.Name.size());
    std::string text;
    for (const PortInfo& port : ports) {
        text += port.Name + std::string(width - port.Name.size() + 2, ' ') + port.Description;
        // IDs are shown only for USB ports that have at least one nonzero ID.
        if (port.Usb && (port.Vendor != 0 || port.Product != 0)) {
            text += " (" + Hex4(port.Vendor) + ":" + Hex4(port.Product) + ")";
        }
        text += '\n';
    }
    return text;
}

bool PortNameLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digitA && digitB) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
            const std::string numberA = a.substr(i, endA - i);
            const std::string numberB = b.substr(j, endB - j);
            // Digit runs compare by length first, then by text. For COM2 against COM10, the run 2
            // (one digit) is shorter than 10 (two digits), so COM2 sorts first; leading zeros make
            // a run longer, so 02 sorts after 9.
            if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
            if (numberA != numberB) return numberA < numberB;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // Once the common part is used up, the name with fewer characters left comes first; two equal
    // names give false, as a strict order needs.
    return a.size() - i < b.size() - j;
}

}  // namespace qel::flash
