// qelflash's command line: the options, their parse, the help text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flash/serial_monitor.h"
#include "flash/session.h"

namespace qel::qelflash {

struct Options {
    bool Help = false;
    bool Version = false;
    bool ListPorts = false;
    bool Json = false;
    bool NoParity = false;  // run the protocol without parity (pseudo-terminals drop it)
    std::string Port;       // "" : the only USB serial port there is
    std::string File;
    flash::SessionOptions Session;
    std::optional<std::uint32_t> MonitorBaud;
    flash::MonitorEncoding MonitorEncoding = flash::MonitorEncoding::Gbk;
};

extern const char kHelp[];
extern const char kUsageHint[];

// Parses the arguments (without the program's name); "" or a sentence saying what is
// wrong. Stops at --help or --version.
std::string ParseOptions(const std::vector<std::string>& args, Options& options);

}  // namespace qel::qelflash
