// Recovery copies on disk: the unsaved text of an open document, written a few seconds after
// it changes to a file in the user's state directory, so that a crash, a kill or a power cut
// loses at most those seconds of typing; the next time the file is opened (or, for an
// untitled document, the next start) the copy is offered back.
//
// A copy is a small header and the text, all WTF-8 (a GBK document may hold a character
// GBK cannot store, and that is exactly the text that must survive):
//   QEL-RECOVERY 1
//   path: /home/user/prog.QEL      (empty for an untitled document)
//   encoding: GBK                  (GBK, UTF-8 or UTF-8-BOM: the document's encoding)
//   time: 1797260400123            (milliseconds since 1970, UTC, when it was written)
//   pid: 4242                      (the process that wrote it)
//   length: 35                     (bytes of text after the blank line)
//
//   the text, lines joined with CR LF
// Bytes the document kept from an invalid file (U+DC80..U+DCFF) are written as the
// three-byte forms of those code points, so that they come back unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_codec.h"

namespace qel {

struct RecoveryCopy {
    std::string SourcePath;  // absolute path of the document; empty when untitled
    TextEncoding Encoding = TextEncoding::Gbk;
    std::int64_t TimeMs = 0;
    std::int64_t Pid = 0;
    std::u16string Text;
};

std::string FormatRecoveryCopy(const RecoveryCopy& copy);
// Reads a copy; a damaged one (wrong header, missing field, text cut short or not UTF-8)
// gives false and a sentence that says what is wrong.
bool ParseRecoveryCopy(std::string_view bytes, RecoveryCopy& copy, std::string& error);

// $XDG_STATE_HOME/qel-ide/recovery, or ~/.local/state/qel-ide/recovery when it is unset
// or not absolute.
std::filesystem::path RecoveryFolder();
// The file name of the copy of the document at source_path: a hash of the whole path
// (two files of the same name in different folders never share a copy) and the base name
// a person looking into the folder recognises. With a pid, the name a process uses when
// the usual one is held by a damaged copy it must leave in place.
std::string RecoveryFileName(const std::string& source_path, std::int64_t pid = 0);
// The file name of an untitled document's copy: one per process, so two running IDEs
// never write over each other's copy.
std::string UntitledRecoveryFileName(std::int64_t pid);

// A file of the recovery folder, read.
struct FoundCopy {
    std::filesystem::path File;
    std::optional<RecoveryCopy> Copy;  // empty when damaged or unreadable
    std::string Error;                 // why, then
};
// The copies in folder that belong to source_path (by their names), newest valid first,
// damaged ones last.
std::vector<FoundCopy> FindCopiesOf(const std::filesystem::path& folder,
                                    const std::string& source_path);
// The untitled copies in folder whose process no longer runs, newest valid first. This
// process's own copies are not among them (it may have more than one window).
std::vector<FoundCopy> FindOrphanedUntitledCopies(const std::filesystem::path& folder);

}  // namespace qel
