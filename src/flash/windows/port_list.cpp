// COM ports from the registry's list of serial devices (HARDWARE\DEVICEMAP\SERIALCOMM: the
// driver's device name against the COM name), joined by the COM names the DOS device
// namespace knows (where Wine's dosdevices ports appear). A port counts as USB when its
// driver is one of the USB-serial drivers; Windows keeps the IDs elsewhere (SetupAPI).
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "flash/port_list.h"

namespace qel::flash {

namespace {

// Converts in two passes: the first call with no buffer returns the UTF-8 byte count, and the
// second fills a string of exactly that size. Empty input returns early without calling the API.
std::string Narrow(const std::wstring& text) {
    if (text.empty()) return "";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

// Each char is cast to unsigned char before std::tolower, because a negative char value is
// undefined there. Bytes outside ASCII come back unchanged.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Accepts "com" in any case followed by at least one character, all of them digits. "COM3" and
// "com12" pass; "COM" fails the size test and "COM1a" fails on its last character.
bool IsComName(const std::string& name) {
    if (name.size() < 4 || Lower(name.substr(0, 3)) != "com") return false;
    return std::all_of(name.begin() + 3, name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The driver's device name tells the adapter: \Device\USBSER000, \Device\VCP0 (FTDI),
// \Device\Silabser0 (CP210x), \Device\ProlificSerial0, the CH340's \Device\CH34xSER...
PortInfo FromDevice(const std::string& com, const std::string& device) {
    // Tests the lowercased device name against the table in order, and the first substring found
    // decides. The specific drivers therefore come before "usbser" and the catch-all "usb". For
    // example, "\Device\ProlificSerial0" matches "prolific" before the "serial" test is ever
    // reached.
    PortInfo port;
    port.Name = com;
    const std::string d = Lower(device);
    struct Driver {
        const char* Part;
        const char* Description;
    };
    static constexpr Driver kDrivers[] = {
        {"ch34", "CH340 USB 串口"},
        {"ch9102", "CH9102 USB 串口"},
        {"vcp", "FTDI USB 串口"},
        {"silabser", "CP210x USB 串口"},
        {"prolific", "PL2303 USB 串口"},
        {"usbser", "USB 串口"},
        {"usb", "USB 串口"},
    };
    for (const Driver& driver : kDrivers) {
        if (d.find(driver.Part) != std::string::npos) {
            port.Usb = true;
            port.Description = driver.Description;
            return port;
        }
    }
    // Only names that no table entry matched get here. "\device\serial0" becomes the
    // motherboard-port label, and anything else, including an empty name, gets the plain label.
    port.Description = d.find("serial") != std::string::npos ? "主板串口" : "串口";
    return port;
}

// Each value of the key has the driver's device name as its name and the COM name as its string
// data. A key that cannot be opened leaves the list unchanged. Any enumeration failure, including
// the end of the values, stops the loop.
void FromRegistry(std::vector<PortInfo>& ports) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        wchar_t data[256];
        DWORD nameSize = 256;
        // nameSize is counted in characters and dataSize in bytes, as RegEnumValueW expects. Both
        // are reset on every pass because the call overwrites them.
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key, index, name, &nameSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(data), &dataSize) != ERROR_SUCCESS) {
            break;
        }
        if (type != REG_SZ) continue;
        // The stored string need not end in a null, so its length is bounded by the bytes actually
        // returned, halved to count wchar_t units.
        const std::wstring value(data, wcsnlen(data, dataSize / sizeof(wchar_t)));
        const std::string com = Narrow(value);
        if (IsComName(com)) ports.push_back(FromDevice(com, Narrow(name)));
    }
    RegCloseKey(key);
}

// With no device name, QueryDosDeviceW fills the buffer with null-separated names ending in an
// empty one and returns the characters written. A failed call returns 0, so the loop never runs.
void FromDosDevices(std::vector<PortInfo>& ports) {
    std::vector<wchar_t> names(1 << 16);
    const DWORD size = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
    for (DWORD at = 0; at < size && names[at] != 0;) {
        const std::wstring wide(&names[at]);
        at += static_cast<DWORD>(wide.size()) + 1;
        const std::string com = Narrow(wide);
        if (!IsComName(com)) continue;
        // Ports that the registry already listed are skipped. The comparison ignores case, so
        // "com3" here does not duplicate "COM3" there.
        const bool listed = std::any_of(ports.begin(), ports.end(), [&](const PortInfo& p) {
            return Lower(p.Name) == Lower(com);
        });
        if (listed) continue;
        wchar_t target[1024] = {};
        // The target is the device path behind the DOS name, and it is classified like a registry
        // device name. If the query fails, the zeroed buffer gives an empty name and the plain
        // label.
        QueryDosDeviceW(wide.c_str(), target, 1024);
        ports.push_back(FromDevice(com, Narrow(target)));
    }
}

}  // namespace

std::vector<PortInfo> ListSerialPorts(const PortListSource&) {
    std::vector<PortInfo> ports;
    // The registry runs first, so its entry is the one kept when both sources name a port.
    FromRegistry(ports);
    FromDosDevices(ports);
    // The order comes from PortNameLess on the COM names alone.
    std::sort(ports.begin(), ports.end(),
              [](const PortInfo& a, const PortInfo& b) { return PortNameLess(a.Name, b.Name); });
    return ports;
}

}  // namespace qel::flash
