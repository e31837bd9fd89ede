// The program's arguments and standard streams, the same on every platform to the code that
// uses them: arguments and output are UTF-8.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qel::platform {

// The arguments after the program's name, as UTF-8 (on Windows read from the wide command
// line, so that no name is lost to the ANSI code page).
std::vector<std::string> Arguments(int argc, char** argv);

// Standard input and output carry bytes as they are: Windows' text mode would turn "\n"
// into "\r\n" in files and pipes and break a protocol's framing. Call first thing in main.
void UseBinaryStdio();

// Writes UTF-8 text to stream and flushes it: on a Windows console as characters
// (WriteConsoleW, whatever the console's code page), elsewhere the bytes as they are. False
// if not all of it was written.
bool WriteText(std::FILE* stream, std::string_view text);

}  // namespace qel::platform
