// Properties of the simulator's outside inputs that must hold for any bytes: HEX text,
// firmware that does anything, and qelsim's command line. Each check returns "" when
// everything held, otherwise one sentence that says what broke.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qelfuzz {

// The bytes as Intel HEX text: a good text gives the whole 64 KB image and a bad one
// nothing but a message naming its line; the image written back as HEX reads the same;
// CR LF and LF line ends read alike; a machine loads exactly what the reader accepts and
// keeps its old code when it refuses.
std::string CheckHexLoader(std::string_view data);

// The bytes as a machine set-up (chip, interrupt enables and priorities, timer modes,
// serial port, outside pins, received bytes) followed by code for the whole code memory,
// vectors included: the run ends within the cycle limit; it can be run again to the same
// state from a copy of the machine; the instructions stepped with the backwards log on
// are undone back to the start exactly.
std::string CheckSimulatorRun(std::string_view data);

// The bytes as a chip, a little code and a stream of the debugger's edits (any location,
// address and value) among steps, steps back and resets: an edit accepted reads back as
// written (PSW's parity bit aside), one refused changes nothing, and the steps since the
// last edit or reset are undone exactly.
std::string CheckViewEdits(std::string_view data);

// The bytes as qelsim's arguments (separated by NUL bytes; a program named is replaced
// by one of a few prepared files, and the cycle limit kept small): the exit status is
// one of the four, a failure says why on the error stream, and any other run prints its
// final state (a JSON object with --json).
std::string CheckQelsimArguments(std::string_view data);
// The arguments that check runs qelsim with.
std::vector<std::string> QelsimFuzzArguments(std::string_view data);

}  // namespace qelfuzz
