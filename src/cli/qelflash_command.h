// The qelflash command without the process around it, so that tests can run it in-process
// against a pseudo-terminal or an in-memory port.
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "flash/clock.h"
#include "flash/session.h"

namespace qel {

// What qelflash talks to besides its arguments.
struct FlashEnvironment {
    // Standard input: read for "cancel" (and its closing) with --json and for typed lines in
    // the monitor; null when there is none to read (then only Ctrl+C stops).
    std::FILE* In = nullptr;
    // At the end, wait for the reader of In to reach its end (a file, in tests) rather than
    // leaving it blocked in a read (a terminal nobody closes).
    bool WaitForInput = true;
    std::FILE* Out = stdout;  // progress, results, the monitor's text, the JSON lines
    std::FILE* Err = stderr;  // every message about what went wrong
    bool Terminal = false;    // Out is a terminal: one progress bar redrawn in place
    // Set by Ctrl+C (a signal handler or a console control handler); null: never.
    const std::atomic<bool>* Interrupted = nullptr;
    // Where --list-ports and the choice of a port read sysfs (Linux).
    std::filesystem::path SysfsRoot = "/";
    // Opens ports by name; empty: the real serial ports.
    flash::PortOpener Open;
    // The session's clock; null: the real one.
    flash::Clock* Time = nullptr;
};

// Runs qelflash with its arguments (without the program name). Returns the exit status.
int RunQelflash(const std::vector<std::string>& args, FlashEnvironment& env);

}  // namespace qel
