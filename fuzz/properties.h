// Properties that must hold for any input whatsoever. The fuzz targets feed them random
// bytes; the regression tests replay inputs that once broke them. Each check returns ""
// when everything held, otherwise one sentence that says what broke (a crash, a hang or a
// sanitizer report shows up on its own).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qelfuzz {

// Wildcard matching of a text against a pattern, both taken from the bytes (the first
// NUL byte separates pattern and text; see BytesToText for characters above U+007F),
// agrees with a plain dynamic-programming matcher.
std::string CheckWildcard(std::string_view data);

// The bytes opened as a source file and compiled: on success the HEX text is valid Intel
// HEX that holds exactly the bytes the listing shows, and the listing names every line
// in order; on failure the message list counts the problems and every problem names a
// line of the source (or is the count of unclosed structures).
std::string CheckCompiler(std::string_view data);

// The same properties on a program generated from the bytes out of statements that
// compile, so that most inputs give clean compiles with code (random text rarely does).
std::string CheckGeneratedProgram(std::string_view data);

// The bytes read as a source file and saved again come back unchanged apart from the
// line ends (CR LF after every line) and the trailing blanks and tabs removed; reading
// the saved bytes gives the same lines in the same encoding.
std::string CheckSourceFileRoundTrip(std::string_view data);

// The bytes as a session of editing operations on the editor model: after each one the
// caret lies in the document, the selection is normalised and inside it, the document
// has at least one line; undoing the recorded edits brings back each earlier text.
std::string CheckEditorSession(std::string_view data);
// The same session, as one line per operation with the state after it (for finding out
// why an input fails).
std::string TraceEditorSession(std::string_view data);

// Intel HEX text as the compiler writes it: data records (type 00, at least one byte, no
// address given twice, nothing beyond FFFFH) with the right counts and checksums, each
// followed by CR LF, and the end record last.
std::string CheckHexText(std::string_view hex);

// Bytes below 0x80 are characters of their own; a byte from 0x80 up takes the next byte
// with it and gives the UTF-16 unit ((byte & 0x7F) << 8) | next, so that any character
// code, surrogates included, can appear.
std::u16string BytesToText(std::string_view data);

}  // namespace qelfuzz
