// Opening a real serial port by the name the user gives: a device path on Linux
// ("/dev/ttyUSB0"), a COM name on Windows ("COM3", "COM12", "\\.\COM12").
#pragma once

#include <memory>
#include <string>

#include "flash/port.h"

namespace qel::flash {

// The port, taken exclusively, or null with error saying why (NotFound, Busy with
// "串口正被占用", Permission naming the group to join, Io).
std::unique_ptr<Port> OpenSerialPort(const std::string& name, PortError& error);

// Linux: the message for a device the user may not open, naming the group that owns it
// ("dialout", "uucp") and the command that adds the user to it.
std::string PermissionMessage(const std::string& name);

}  // namespace qel::flash
