// Recovery copies: the unsaved text of the open document, written a few seconds after it
// changes to a file in the user's state directory, so that a crash, a kill or a power cut
// loses at most those seconds of typing. The next time the file is opened (or, for an
// untitled document, the next start) the copy is offered back.
//
// A copy is a small header and the text, all UTF-8 (a GBK document may hold a character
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

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/source_file.h"

class QTimer;

namespace qel::app {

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
// Whether a process of that id still runs.
bool ProcessRunning(std::int64_t pid);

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
// Modification time of a file in milliseconds since 1970; empty when it does not exist.
std::optional<std::int64_t> FileTimeMs(const std::filesystem::path& file);

// The answer to the offer of a recovery copy: Restore (the default button), Discard (the
// copy is deleted) or Later (Esc: the copy stays as it is, to be offered again).
enum class RestoreChoice { Restore, Discard, Later };

// What the document looks like now, for the writer.
struct RecoverySnapshot {
    std::string SourcePath;  // empty when untitled
    TextEncoding Encoding = TextEncoding::Gbk;
    bool Modified = false;
    std::u16string Text;
};

// Keeps the open document's copy: Changed() after every refresh restarts a short
// single-shot timer (the text is read only when it fires, never while typing); a copy is
// written at the latest kMaxDelayMs after the first change even while typing goes on.
// Writing and deleting happen on a worker thread, one at a time in the order asked.
class RecoveryKeeper : public QObject {
    Q_OBJECT
  public:
    static constexpr int kQuietDelayMs = 1500;
    static constexpr int kMaxDelayMs = 5000;

    RecoveryKeeper(std::function<RecoverySnapshot()> snapshot, QObject* parent = nullptr);
    ~RecoveryKeeper() override;

    // The document's undo position (or anything else that changes with its text) after a
    // refresh; a change schedules a copy.
    void Changed(std::uint64_t text_stamp);
    // Writes the copy now (or deletes it when the text is not modified).
    void WriteNow();
    // The document was saved, or its changes declined: its copy goes. The next change
    // writes a new one.
    void Discard();
    // Deletes a copy found at start or open (one that was restored under another name, or
    // declined).
    void Remove(const std::filesystem::path& file);
    // A copy found at start or open that holds the current text (it was restored): it is
    // this process's copy now, replaced by the next write (and deleted by Discard).
    void Adopt(const std::filesystem::path& file);
    // A copy that must stay as it is (a damaged one, or one whose offer was put off) holds
    // the name this document's copy would have: this process writes under a name of its
    // own.
    void LeaveAlone(const std::filesystem::path& file) { avoided_ = file; }
    // Waits until every write and deletion asked for is done.
    void Flush();
    // The file the next copy goes to.
    std::filesystem::path TargetFile(const std::string& source_path) const;
    std::filesystem::path Folder() const { return folder_; }

  signals:
    // A copy could not be written (the message says why); reported once until a write
    // succeeds again.
    void WriteFailed(const QString& message);

  private:
    void Write(const RecoverySnapshot& snapshot);
    void RemoveWritten();

    std::function<RecoverySnapshot()> snapshot_;
    std::filesystem::path folder_;
    std::filesystem::path written_;  // the copy this process wrote last
    std::filesystem::path avoided_;
    std::uint64_t stamp_ = 0;
    bool has_stamp_ = false;
    QTimer* quiet_timer_ = nullptr;
    QTimer* max_timer_ = nullptr;
    QThreadPool worker_;
    bool failure_reported_ = false;
};

}  // namespace qel::app
