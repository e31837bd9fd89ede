/*
 * Builds a throwaway sysfs tree under a randomly named folder in the temp directory and removes it
 * again in the destructor, ignoring errors. Each Add method first writes the hardware's attribute
 * files, then calls AddTty for the tty folder, its "dev" file and its class link, and last adds
 * the "device" link back to the hardware. Paths are kept relative to root_ and joined with it only
 * when touching the disk, so the same values can build the relative link targets.
 */
#include "sysfs_fixture.h"

#include <cstdio>
#include <fstream>
#include <random>

namespace qeltest {

namespace fs = std::filesystem;

namespace {

// Every value ends in a newline. A file that cannot be opened is skipped silently.
void Write(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text << '\n';
}

// Zero-padded lower-case hex, for example 0x1A86 gives "1a86". Eight chars hold the four digits
// and the terminator.
std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// Kept relative: joining root_ with an absolute path would replace root_ and point outside the
// temp folder.
const fs::path kBus = "sys/devices/pci0000:00/0000:00:14.0/usb1";

}  // namespace

SysfsFixture::SysfsFixture() {
    std::random_device random;
    // A random number keeps fixtures apart. create_directories also succeeds if the folder already
    // exists.
    root_ = fs::temp_directory_path() / ("qel-sysfs-" + std::to_string(random()));
    fs::create_directories(root_ / "sys/class/tty");
}

SysfsFixture::~SysfsFixture() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ec);
}

// The tty's own folder under parent, linked from /sys/class/tty relatively, as the kernel
// does; returns it.
fs::path SysfsFixture::AddTty(const fs::path& parent, const std::string& tty) {
    const fs::path folder = parent / "tty" / tty;
    fs::create_directories(root_ / folder);
    Write(root_ / folder / "dev", "188:0");
    // The link sits in root/sys/class/tty, so "../../.." climbs back to root before descending to
    // the folder.
    fs::create_directory_symlink(fs::path("../../..") / folder, root_ / "sys/class/tty" / tty);
    return folder;
}

void SysfsFixture::AddUsbSerial(const std::string& tty, const std::string& usbPort,
                                std::uint16_t vendor, std::uint16_t product,
                                const std::string& productName, const std::string& maker) {
    const fs::path device = kBus / usbPort;
    fs::create_directories(root_ / device);
    Write(root_ / device / "idVendor", Hex4(vendor));
    Write(root_ / device / "idProduct", Hex4(product));
    if (!productName.empty()) Write(root_ / device / "product", productName);
    if (!maker.empty()) Write(root_ / device / "manufacturer", maker);
    // For example port "1-1" and tty "ttyUSB0" give .../usb1/1-1/1-1:1.0/ttyUSB0.
    const fs::path serialPort = device / (usbPort + ":1.0") / tty;
    const fs::path folder = AddTty(serialPort, tty);
    // Resolved from .../ttyUSB0/tty/ttyUSB0, three levels up reach the interface, so "device"
    // names the port folder.
    fs::create_directory_symlink("../../../" + tty, root_ / folder / "device");
}

void SysfsFixture::AddUsbAcm(const std::string& tty, const std::string& usbPort,
                             std::uint16_t vendor, std::uint16_t product,
                             const std::string& productName) {
    const fs::path device = kBus / usbPort;
    fs::create_directories(root_ / device);
    Write(root_ / device / "idVendor", Hex4(vendor));
    Write(root_ / device / "idProduct", Hex4(product));
    // Unlike AddUsbSerial, "product" is written even when empty.
    Write(root_ / device / "product", productName);
    const fs::path interface = device / (usbPort + ":1.0");
    const fs::path folder = AddTty(interface, tty);
    // From interface/tty/NAME, three levels up reach the USB device, so "device" names the
    // interface.
    fs::create_directory_symlink("../../../" + interface.filename().string(),
                                 root_ / folder / "device");
}

void SysfsFixture::AddSerial8250(const std::string& tty, int type) {
    const fs::path platform = "sys/devices/platform/serial8250";
    fs::create_directories(root_ / platform);
    const fs::path folder = AddTty(platform, tty);
    Write(root_ / folder / "type", std::to_string(type));
    // From serial8250/tty/NAME, three levels up reach sys/devices/platform.
    fs::create_directory_symlink("../../../serial8250", root_ / folder / "device");
}

void SysfsFixture::AddVirtual(const std::string& tty) {
    // Only the tty folder and class link; no "device" link is made.
    AddTty("sys/devices/virtual", tty);
}

}  // namespace qeltest
