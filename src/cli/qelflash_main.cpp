// qelflash: writes firmware into an STC 8051 through its serial boot loader, lists the
// serial ports, and stays on the port as a terminal.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "cli/qelflash_command.h"
#include "common/platform/console.h"

namespace {

// Ctrl+C: the session stops between two frames. The process's one piece of global state,
// since a signal handler can reach nothing else.
std::atomic<bool> interrupted{false};

#ifdef _WIN32
BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    // A second Ctrl+C ends the program at once.
    if (interrupted.exchange(true)) return FALSE;
    return TRUE;
}

void CatchInterrupt() {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool IsTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}
#else
extern "C" void OnInterrupt(int) {
    interrupted.store(true);
}

void CatchInterrupt() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A second Ctrl+C ends the program at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    qel::platform::UseBinaryStdio();
    CatchInterrupt();
    qel::FlashEnvironment env;
    env.In = stdin;
    env.WaitForInput = false;
    env.Terminal = IsTerminal(stdout);
    env.Interrupted = &interrupted;
    if (const char* root = std::getenv("QELFLASH_SYSFS_ROOT"); root != nullptr && *root != 0) {
        env.SysfsRoot = root;
    }
    const int status = qel::RunQelflash(qel::platform::Arguments(argc, argv), env);
    std::fflush(stdout);
    // The thread reading standard input may still wait on a terminal: leave without
    // running the destructors it might race with.
    std::_Exit(status);
}
