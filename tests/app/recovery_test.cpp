// Recovery copies in the main window: writing, offering, restoring and deleting them (their
// format, names and finding are tested with the core).
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/recovery.h"
#include "main_window_test_support.h"

namespace qel::app::test {
namespace {

namespace fs = std::filesystem;

// Milliseconds since the epoch by the system clock, the unit of RecoveryCopy::TimeMs, which the
// tests compare against it.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void WriteFile(const fs::path& file, std::string_view bytes) {
    // Parent folders are created first, so a copy can be put into the recovery folder even after
    // init removed it.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string: a stream that failed to open gives an empty iterator
// range.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RecoveryCopy Parsed(const fs::path& file) {
    RecoveryCopy copy;
    std::string error;
    // A copy that fails to parse is logged with its error and the default or partly filled copy is
    // returned, so the comparisons that follow fail with the reason in the log.
    if (!ParseRecoveryCopy(ReadFile(file), copy, error)) qWarning("%s", error.c_str());
    return copy;
}

// The id of a process that has ended.
std::int64_t EndedPid() {
    // Runs `true` and waits for it to finish, so the returned id is of a process that has ended;
    // if it cannot start, a fixed large id is returned instead.
    QProcess process;
    process.start(QStringLiteral("true"), {});
    if (!process.waitForStarted()) return 0x3FFFFFF0;
    const std::int64_t pid = process.processId();
    process.waitForFinished();
    return pid;
}

}  // namespace

// Each test runs in a fresh working directory with an empty recovery folder, and drives a TestForm
// whose offers and errors it reads back.
class RecoveryTest : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    // Set by init for each test function and data row.
    QString work_;

    // The folder the program itself uses, so the tests look exactly where the window writes and
    // reads.
    fs::path Folder() const { return RecoveryFolder(); }
    std::string WorkFile(const char* name) const {
        return QDir(work_).absoluteFilePath(QString::fromUtf8(name)).toStdString();
    }
    // A copy of path holding text, written time_offset ms from now.
    fs::path PutCopy(const std::string& path, const std::u16string& text,
                     std::int64_t time_offset = 10000,
                     TextEncoding encoding = TextEncoding::Utf8) const {
        // The default offset dates the copy 10 s after now, newer than a file written just before;
        // a negative offset such as -60000 makes it older.
        const fs::path file = Folder() / RecoveryFileName(path);
        WriteFile(file, FormatRecoveryCopy({path, encoding, NowMs() + time_offset, 1, text}));
        return file;
    }
    static void Start(TestForm& form, const std::string& path) {
        // An empty path starts with no arguments, which gives an untitled document.
        form.Start(path.empty() ? QStringList{} : QStringList{QString::fromStdString(path)});
    }

  private slots:
    void initTestCase() {
        QVERIFY(root_.isValid());
        UseTestHome(root_);
        // HOME is redirected as well, so nothing derived from it reaches the user's real home.
        qputenv("HOME", root_.filePath(QStringLiteral("home")).toUtf8());
    }
    void init() {
        work_ = EnterWorkDirectory(root_);
        std::error_code ec;
        // Copies left by earlier tests would otherwise be offered; the error_code overload keeps a
        // missing folder from throwing.
        fs::remove_all(Folder(), ec);
    }
    void cleanupTestCase() { LeaveTestHome(); }

    // --- The main window ------------------------------------------------------------------

    void typingWritesACopyAndSavingDeletesIt() {
        const std::string path = WorkFile("t.QEL");
        WriteFile(path, "A=1\r\n");
        TestForm form;
        Start(form, path);
        form.Model().InsertText(u"中😀");
        form.RefreshStatus();
        const fs::path copy = Folder() / RecoveryFileName(path);
        // Written once typing rests, never at once.
        QVERIFY(!fs::exists(copy));
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(copy), RecoveryKeeper::kQuietDelayMs * 4);
        // Flush before reading, so any write still in progress has finished.
        form.Recovery()->Flush();
        const RecoveryCopy read = Parsed(copy);
        QCOMPARE(read.SourcePath, path);
        QCOMPARE(read.Text, std::u16string(u"中😀A=1"));
        // The copy records the encoding the window holds for the file, GBK here, not the UTF-8 the
        // copy itself is stored in.
        QCOMPARE(read.Encoding, TextEncoding::Gbk);
        QCOMPARE(read.Pid, std::int64_t{::getpid()});
        QVERIFY(std::abs(read.TimeMs - NowMs()) < 60000);

        form.file_answers << QString::fromStdString(WorkFile("t2.QEL"));
        QVERIFY(!form.SaveAs());  // the emoji does not fit GBK: no save, the copy stays
        form.Recovery()->Flush();
        QVERIFY(fs::exists(copy));
        // After two backward deletions the emoji is gone whether they remove code units or code
        // points, so GBK can hold the rest and Save succeeds and deletes the copy.
        form.Model().DeleteBackward();
        form.Model().DeleteBackward();
        QVERIFY(form.Save());
        form.Recovery()->Flush();
        QVERIFY(fs::is_empty(Folder()));
    }

    void typingOnAndOnStillWritesACopy() {
        TestForm form;
        Start(form, WorkFile("on.QEL"));
        const fs::path copy = Folder() / RecoveryFileName(WorkFile("on.QEL"));
        QElapsedTimer clock;
        clock.start();
        // Typing every third of the quiet delay means typing never rests, so only the maximum
        // delay can force a write; the loop gives up at twice that delay.
        while (!fs::exists(copy) && clock.elapsed() < RecoveryKeeper::kMaxDelayMs * 2) {
            Type(form, QStringLiteral("x"));
            form.RefreshStatus();
            QTest::qWait(RecoveryKeeper::kQuietDelayMs / 3);
        }
        QVERIFY(fs::exists(copy));
        // A copy must appear within the maximum delay, with 3 s allowed for timers and the file
        // system.
        QVERIFY(clock.elapsed() < RecoveryKeeper::kMaxDelayMs + 3000);
    }

    void undoingToTheSavedTextDeletesTheCopy() {
        TestForm form;
        Start(form, "");
        Type(form, QStringLiteral("ab"));
        // WriteNow skips the delays, so the test does not have to wait for them.
        form.Recovery()->WriteNow();
        form.Recovery()->Flush();
        // An untitled document's copy is named by the process id.
        const fs::path copy = Folder() / UntitledRecoveryFileName(::getpid());
        QCOMPARE(Parsed(copy).Text, std::u16string(u"ab"));
        QVERIFY(Parsed(copy).SourcePath.empty());
        // Two undos bring the untitled document back to its empty, unmodified text, and writing
        // then removes the copy rather than keeping one.
        form.Model().Undo();
        form.Model().Undo();
        form.Recovery()->WriteNow();
        form.Recovery()->Flush();
        QVERIFY(!fs::exists(copy));
    }

    void declinedChangesTakeTheCopy() {
        TestForm form;
        Start(form, WorkFile("d.QEL"));
        Type(form, QStringLiteral("z"));
        form.Recovery()->WriteNow();
        form.Recovery()->Flush();
        QVERIFY(!fs::is_empty(Folder()));
        // The first NewFile is cancelled and keeps the copy; the second discards the changes,
        // which deletes it.
        form.save_answers << SaveChoice::Cancel << SaveChoice::Discard;
        form.NewFile();
        form.Recovery()->Flush();
        QVERIFY(!fs::is_empty(Folder()));
        form.NewFile();
        form.Recovery()->Flush();
        QVERIFY(fs::is_empty(Folder()));
    }

    void offerOnOpen_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("byOpenCommand");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("copyKept");
        const QStringList restored{QStringLiteral("新的😀"), QStringLiteral("\tB=2")};
        const QStringList file{QStringLiteral("旧")};
        // Restore shows the copy's two lines; Discard and Later show the file's single line, so
        // the line count tells which text is open.
        QTest::newRow("restore") << int(RestoreChoice::Restore) << false << restored << true;
        QTest::newRow("restore, open") << int(RestoreChoice::Restore) << true << restored << true;
        QTest::newRow("discard") << int(RestoreChoice::Discard) << false << file << false;
        QTest::newRow("later, open") << int(RestoreChoice::Later) << true << file << true;
    }
    void offerOnOpen() {
        QFETCH(int, answer);
        QFETCH(bool, byOpenCommand);
        QFETCH(QStringList, lines);
        QFETCH(bool, copyKept);
        const std::string path = WorkFile("o.QEL");
        WriteFile(path, "\xBE\xC9\r\n");  // 旧 in GBK
        // The copy is 10 s newer than the file and in UTF-8, while the file is in GBK.
        const fs::path copy = PutCopy(path, u"新的😀\r\n\tB=2", 10000, TextEncoding::Utf8);
        const std::string before = ReadFile(copy);
        TestForm form;
        form.restore_answers << static_cast<RestoreChoice>(answer);
        if (byOpenCommand) {
            Start(form, "");
            form.file_answers << QString::fromStdString(path);
            form.OpenFile();
        } else {
            Start(form, path);
        }
        // Exactly one offer, naming the document, whether it was opened from the arguments or
        // through OpenFile.
        QCOMPARE(form.restore_offers, QStringList{QString::fromStdString(path)});
        QCOMPARE(Lines(form), lines);
        // Modified exactly when the restored text is shown.
        QCOMPARE(form.IsModified(), lines.size() == 2);
        QCOMPARE(form.CurrentEncoding(), TextEncoding::Gbk);  // the file's own
        QVERIFY(form.errors.isEmpty());
        form.Recovery()->Flush();
        // Restore and Later keep a copy under the document's name; Discard deletes it.
        QCOMPARE(fs::exists(copy), copyKept);
        if (answer == int(RestoreChoice::Restore)) {
            // Written again at once by this process; undo goes back to the file's text.
            QCOMPARE(Parsed(copy).Pid, std::int64_t{::getpid()});
            QCOMPARE(Parsed(copy).Text, std::u16string(u"新的😀\r\n\tB=2"));
            // A single undo goes back to the file's text, so restoring counts as one undo step.
            form.Model().Undo();
            QCOMPARE(Lines(form), QStringList{QStringLiteral("旧")});
        }
        if (answer == int(RestoreChoice::Later)) {
            // Left as it was: this process's copy goes under a name of its own.
            Type(form, QStringLiteral("x"));
            form.Recovery()->WriteNow();
            form.Recovery()->Flush();
            // The other process's copy stays byte for byte; this process writes under a name
            // carrying its own id, with x typed in front of 旧.
            QCOMPARE(ReadFile(copy), before);
            QCOMPARE(Parsed(Folder() / RecoveryFileName(path, ::getpid())).Text,
                     std::u16string(u"x旧"));
        }
    }

    void copyOlderThanTheFileIsNotOffered() {
        const std::string path = WorkFile("n.QEL");
        WriteFile(path, "A\r\n");
        // Dated 60 s before the file was written, so it is older than the file and not offered.
        PutCopy(path, u"stale", -60000);
        TestForm form;
        Start(form, path);
        QVERIFY(form.restore_offers.isEmpty());
        QCOMPARE(Lines(form), QStringList{QStringLiteral("A")});
    }

    void missingFileCountsAsOlderThanAnyCopy() {
        const std::string path = WorkFile("new.QEL");
        // Even an hour-old copy is offered when its document does not exist.
        PutCopy(path, u"typed", -3600000, TextEncoding::Utf8);
        TestForm form;
        form.restore_answers << RestoreChoice::Restore;
        Start(form, path);
        QCOMPARE(form.restore_offers.size(), 1);
        QCOMPARE(Lines(form), QStringList{QStringLiteral("typed")});
        QCOMPARE(form.CurrentEncoding(), TextEncoding::Utf8);  // a new file takes the copy's
        QVERIFY(form.IsModified());
        QVERIFY(form.IsNewFile());
    }

    void damagedCopyIsReportedAndLeftInPlace_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("damaged") << false;
        QTest::newRow("unreadable") << true;
    }
    void damagedCopyIsReportedAndLeftInPlace() {
        QFETCH(bool, folder);
        const std::string path = WorkFile("b.QEL");
        WriteFile(path, "B\r\n");
        const fs::path copy = Folder() / RecoveryFileName(path);
        // The "unreadable" row puts a directory where the copy belongs; the "damaged" row writes
        // only the first 70 bytes of a formatted copy.
        if (folder) {
            fs::create_directories(copy);
        } else {
            WriteFile(copy, FormatRecoveryCopy({path, TextEncoding::Gbk, NowMs() + 9000, 1, u"cut"})
                                .substr(0, 70));
        }
        const std::string before = folder ? "" : ReadFile(copy);
        TestForm form;
        Start(form, path);
        // Reported once under the title 恢复副本 with the copy's path in the text, and not offered.
        QCOMPARE(form.errors.size(), 1);
        QVERIFY(form.errors[0].startsWith(QStringLiteral("恢复副本|")));
        QVERIFY(form.errors[0].contains(QString::fromStdString(copy.string())));
        QVERIFY(form.restore_offers.isEmpty());
        QCOMPARE(Lines(form), QStringList{QStringLiteral("B")});

        Type(form, QStringLiteral("y"));
        form.Recovery()->WriteNow();
        form.Recovery()->Flush();
        // The damaged copy or directory is left as it was; this process writes its own copy under
        // its id, and Save deletes only that one.
        QCOMPARE(fs::is_directory(copy), folder);
        if (!folder) QCOMPARE(ReadFile(copy), before);
        const fs::path own = Folder() / RecoveryFileName(path, ::getpid());
        QCOMPARE(Parsed(own).Text, std::u16string(u"yB"));
        QVERIFY(form.Save());
        form.Recovery()->Flush();
        QVERIFY(!fs::exists(own));
        QVERIFY(fs::exists(copy));
    }

    void untitledCopyOfAnEndedProcessIsOfferedAtStart() {
        const std::int64_t ended = EndedPid();
        const fs::path orphan = Folder() / UntitledRecoveryFileName(ended);
        // The orphan carries the ended process's id and a time of 5 ms after the epoch.
        WriteFile(orphan, FormatRecoveryCopy({"", TextEncoding::Utf8, 5, ended, u"lost\r\nwork"}));
        TestForm form;
        form.restore_answers << RestoreChoice::Restore;
        Start(form, "");
        // An untitled copy is offered with an empty document string.
        QCOMPARE(form.restore_offers, QStringList{QString()});
        QVERIFY(form.IsUntitled());
        QCOMPARE(Lines(form), (QStringList{QStringLiteral("lost"), QStringLiteral("work")}));
        QCOMPARE(form.CurrentEncoding(), TextEncoding::Utf8);
        QVERIFY(form.IsModified());
        form.Recovery()->Flush();
        // Taken over: this process's copy holds the text, the orphan is gone.
        QVERIFY(!fs::exists(orphan));
        QCOMPARE(Parsed(Folder() / UntitledRecoveryFileName(::getpid())).Text,
                 std::u16string(u"lost\r\nwork"));
    }
};

}  // namespace qel::app::test

QTEST_MAIN(qel::app::test::RecoveryTest)
#include "recovery_test.moc"
