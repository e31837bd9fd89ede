/*
 * Keeps a recovery copy of unsaved text on disk. Changed restarts a quiet timer on each new
 * revision and starts a maximum-delay timer once, so a write follows a pause in typing or at
 * latest the maximum delay. WriteNow asks the snapshot callback for the text, then writes the copy
 * or removes it. File work runs on one worker thread in the order asked, and results return to the
 * keeper's thread as queued calls that Flush delivers.
 */
#include "app/recovery.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <system_error>

#include "common/atomic_file.h"
#include "common/platform/process.h"

namespace qel::app {

namespace {

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// --- RecoveryKeeper --------------------------------------------------------------------

RecoveryKeeper::RecoveryKeeper(std::function<RecoverySnapshot()> snapshot, QObject* parent)
    : QObject(parent), snapshot_(std::move(snapshot)), folder_(RecoveryFolder()) {
    worker_.setMaxThreadCount(1);  // one job at a time, in the order asked
    quiet_timer_ = new QTimer(this);
    quiet_timer_->setSingleShot(true);
    quiet_timer_->setInterval(kQuietDelayMs);
    max_timer_ = new QTimer(this);
    max_timer_->setSingleShot(true);
    max_timer_->setInterval(kMaxDelayMs);
    connect(quiet_timer_, &QTimer::timeout, this, &RecoveryKeeper::WriteNow);
    connect(max_timer_, &QTimer::timeout, this, &RecoveryKeeper::WriteNow);
}

RecoveryKeeper::~RecoveryKeeper() {
    // Jobs capture this, so none may run once the keeper is gone.
    worker_.waitForDone();
}

void RecoveryKeeper::Changed(std::uint64_t revision) {
    if (has_revision_ && revision == revision_) return;
    const bool first = !has_revision_;
    revision_ = revision;
    has_revision_ = true;
    if (first) return;  // the text as it was when the window was made
    // Each new revision pushes the quiet write back; the max timer keeps running, so steady typing
    // still gets a write kMaxDelayMs after the first unwritten change.
    quiet_timer_->start();
    if (!max_timer_->isActive()) max_timer_->start();
}

void RecoveryKeeper::WriteNow() {
    quiet_timer_->stop();
    max_timer_->stop();
    const RecoverySnapshot snapshot = snapshot_();
    if (!snapshot.Modified) {
        RemoveWritten();  // undone back to the saved text
        return;
    }
    Write(snapshot);
}

std::filesystem::path RecoveryKeeper::TargetFile(const std::string& source_path) const {
    if (source_path.empty())
        return folder_ / UntitledRecoveryFileName(platform::CurrentProcessId());
    const std::filesystem::path usual = folder_ / RecoveryFileName(source_path);
    // When the usual name is avoided_, this process's id is added, so the avoided file stays
    // untouched.
    if (usual != avoided_) return usual;
    return folder_ / RecoveryFileName(source_path, platform::CurrentProcessId());
}

void RecoveryKeeper::Write(const RecoverySnapshot& snapshot) {
    const std::filesystem::path target = TargetFile(snapshot.SourcePath);
    std::filesystem::path old;
    // Kept when the name changes, for example once the document gets a path, so that file can be
    // removed after the new copy lands.
    if (!written_.empty() && written_ != target) old = written_;
    written_ = target;
    RecoveryCopy copy{snapshot.SourcePath, snapshot.Encoding, NowMs(), platform::CurrentProcessId(),
                      snapshot.Text};
    const std::filesystem::path folder = folder_;
    worker_.start([this, folder, target, old, copy = std::move(copy)] {
        std::string error;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
        const bool ok = WriteFileAtomically(target, FormatRecoveryCopy(copy), error);
        // The old copy goes only once the new one is in place.
        if (ok && !old.empty()) std::filesystem::remove(old, ec);
        // Back on the keeper's thread, which alone touches failure_reported_: only the first
        // failure after a success is reported.
        QMetaObject::invokeMethod(
            this,
            [this, ok, error] {
                if (ok) {
                    failure_reported_ = false;
                } else if (!failure_reported_) {
                    failure_reported_ = true;
                    emit WriteFailed(QStringLiteral("无法写入恢复副本: ") +
                                     QString::fromStdString(error));
                }
            },
            Qt::QueuedConnection);
    });
}

void RecoveryKeeper::RemoveWritten() {
    if (written_.empty()) return;
    // Queued behind any pending write of the same file, so it runs after that write.
    Remove(written_);
    written_.clear();
}

void RecoveryKeeper::Discard() {
    quiet_timer_->stop();
    max_timer_->stop();
    RemoveWritten();
}

void RecoveryKeeper::Remove(const std::filesystem::path& file) {
    worker_.start([file] {
        std::error_code ec;
        std::filesystem::remove(file, ec);
    });
}

void RecoveryKeeper::Adopt(const std::filesystem::path& file) {
    // The adopted file becomes the written copy: a later Write to another target removes it, as
    // does RemoveWritten.
    written_ = file;
}

void RecoveryKeeper::Flush() {
    worker_.waitForDone();
    // Delivers the queued result calls, so a WriteFailed is emitted before Flush returns.
    QCoreApplication::sendPostedEvents(this);
}

}  // namespace qel::app
