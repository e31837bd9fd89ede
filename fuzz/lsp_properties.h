// Properties of the language server for any bytes a client may send. The fuzz target feeds
// them random bytes; the language server's tests replay the seed corpus.
#pragma once

#include <string>
#include <string_view>

namespace qelfuzz {

// An initialized server with a document open reads the bytes as its input: raw, or, when
// they start with "F", as message bodies separated by NUL bytes, each framed with its true
// length (so that mutated JSON reaches the dispatch). Checks run as soon as they are due.
// Every message the server writes is a JSON object of the protocol: a response with an id
// and either a result or an error with a numeric code, or a notification or request with a
// method; none follows the exit notification.
std::string CheckServerSession(std::string_view data);

}  // namespace qelfuzz
