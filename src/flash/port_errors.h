// The messages of a real serial port's failures, the same words on every platform.
#pragma once

#include <cstdint>
#include <string>

#include "flash/port.h"

namespace qel::flash {

PortError PortNotFound(const std::string& name);
PortError PortBusy(const std::string& name);
PortError PortGone(const std::string& name);
PortError PortWriteStalled(const std::string& name);
// A modem line the port does not have (pseudo-terminals, Wine's serial ports); detail is
// what the system said, or "".
PortError PortWithoutLine(const std::string& name, ModemLine line, const std::string& detail);

// What the port kept of Configure's settings, read back: an Unsupported error when the
// rate or the parity is not what was asked.
PortError CheckKeptSettings(const std::string& name, std::uint32_t baud, Parity parity,
                            bool baudKept, bool evenKept);

}  // namespace qel::flash
