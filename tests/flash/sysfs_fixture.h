// A sysfs tree in a temporary folder, shaped as the kernel lays it out for serial ports:
// /sys/class/tty/NAME links to the tty's folder under /sys/devices, whose "device" links to
// the hardware (a USB-serial port under its interface under its USB device, a PNP or
// platform UART).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qeltest {

class SysfsFixture {
  public:
    SysfsFixture();
    ~SysfsFixture();
    SysfsFixture(const SysfsFixture&) = delete;
    SysfsFixture& operator=(const SysfsFixture&) = delete;

    const std::filesystem::path& Root() const { return root_; }

    // A USB-serial adapter on bus port `usbPort` ("1-1"); product and maker "" for none.
    void AddUsbSerial(const std::string& tty, const std::string& usbPort, std::uint16_t vendor,
                      std::uint16_t product, const std::string& productName,
                      const std::string& maker);
    // A CDC-ACM device (the tty's device is the USB interface itself).
    void AddUsbAcm(const std::string& tty, const std::string& usbPort, std::uint16_t vendor,
                   std::uint16_t product, const std::string& productName);
    // A ttyS; type 0 is the kernel's "no UART here".
    void AddSerial8250(const std::string& tty, int type);
    // A virtual terminal: no device behind it.
    void AddVirtual(const std::string& tty);

  private:
    std::filesystem::path AddTty(const std::filesystem::path& parent, const std::string& tty);

    std::filesystem::path root_;
};

}  // namespace qeltest
