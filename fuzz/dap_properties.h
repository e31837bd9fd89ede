// The debug adapter's property: whatever bytes a client sends, among well-formed steps of a
// debugging session, every message the adapter writes is framed JSON numbered in order, and
// every well-formed request gets exactly one response.
#pragma once

#include <string>
#include <string_view>

namespace qelfuzz {

// The bytes are cut at each NUL into pieces. A piece whose first byte is odd goes through
// the framing reader as raw input; any other is handed over as one message body. After
// each piece a well-formed step follows (a step, a step back, variables, an evaluation,
// memory, a stack trace), the program is paused first if a piece set it running.
std::string CheckDapSession(std::string_view data);

}  // namespace qelfuzz
