// Keeping the open document's recovery copy (the copies' format, names and folder are in
// common/recovery_copy.h): written on a worker thread a short while after the text changes.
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

#include "common/recovery_copy.h"

class QTimer;

namespace qel::app {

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

    // The document's revision after a refresh; a new one schedules a copy.
    void Changed(std::uint64_t revision);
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
    std::uint64_t revision_ = 0;
    bool has_revision_ = false;
    QTimer* quiet_timer_ = nullptr;
    QTimer* max_timer_ = nullptr;
    QThreadPool worker_;
    bool failure_reported_ = false;
};

}  // namespace qel::app
