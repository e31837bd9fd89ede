// A killed IDE loses at most the last few seconds of typing: the program itself is started
// with text fed into its editor, killed with SIGKILL once its recovery copy is written,
// and started again on the same document, where the text comes back.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include "app/recovery.h"

namespace qel::app::test {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The copy in file, or nothing while it is not (yet) a whole copy.
std::optional<RecoveryCopy> ReadCopy(const fs::path& file) {
    RecoveryCopy copy;
    std::string error;
    if (!fs::exists(file) || !ParseRecoveryCopy(ReadFile(file), copy, error)) return std::nullopt;
    return copy;
}

}  // namespace

class RecoveryProcessTest : public QObject {
    Q_OBJECT

    QTemporaryDir root_;

    fs::path Folder() const {
        return fs::path(root_.filePath(QStringLiteral("state")).toStdString()) / "qel-ide" /
               "recovery";
    }

    // The program on `document` (none: untitled) in a home of the test's own.
    std::unique_ptr<QProcess> StartIde(const QString& document, const QString& typed,
                                       const QString& restore) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root_.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), root_.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("QEL_TEST_TYPE_TEXT"));
        env.remove(QStringLiteral("QEL_TEST_RESTORE"));
        if (!typed.isEmpty()) env.insert(QStringLiteral("QEL_TEST_TYPE_TEXT"), typed);
        if (!restore.isEmpty()) env.insert(QStringLiteral("QEL_TEST_RESTORE"), restore);
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(root_.path());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(QEL_IDE),
                       document.isEmpty() ? QStringList{} : QStringList{document});
        if (!process->waitForStarted()) qFatal("cannot start the IDE");
        return process;
    }

    static void Kill(QProcess& process) {
        process.kill();  // SIGKILL: nothing of the program runs after it
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    }

    // Waits until `file` holds a copy written by `process` and returns it.
    static std::optional<RecoveryCopy> AwaitCopy(const fs::path& file, const QProcess& process) {
        std::optional<RecoveryCopy> copy;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            copy = ReadCopy(file);
            if (copy && copy->Pid == process.processId()) return copy;
            QTest::qWait(100);
        }
        return std::nullopt;
    }

  private slots:
    void initTestCase() { QVERIFY(root_.isValid()); }

    void killedAndStartedAgain() {
        const QString document = root_.filePath(QStringLiteral("程序.QEL"));
        {
            QFile file(document);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("\xBE\xC9\r\n");  // 旧 in GBK
        }
        const QString typed = QStringLiteral("MOV A,#1 ; 注释 😀\r\n");
        const fs::path file = Folder() / RecoveryFileName(document.toStdString());

        auto first = StartIde(document, typed, {});
        const auto written = AwaitCopy(file, *first);
        QVERIFY(written);
        QCOMPARE(written->Text, (typed + QStringLiteral("旧")).toStdU16String());
        Kill(*first);

        // The second run restores the copy and, holding the text now, writes it as its own.
        auto second = StartIde(document, {}, QStringLiteral("restore"));
        const auto restored = AwaitCopy(file, *second);
        QVERIFY(restored);
        QCOMPARE(restored->Text, written->Text);
        QCOMPARE(restored->Encoding, TextEncoding::Gbk);  // the file keeps its encoding
        Kill(*second);
        QCOMPARE(QByteArray::fromStdString(ReadFile(document.toStdString())),
                 QByteArray("\xBE\xC9\r\n"));
    }

    void untitledKilledAndStartedAgain() {
        auto first = StartIde({}, QStringLiteral("未命名"), {});
        const fs::path own = Folder() / UntitledRecoveryFileName(first->processId());
        const auto written = AwaitCopy(own, *first);
        QVERIFY(written);
        QCOMPARE(written->Text, std::u16string(u"未命名"));
        Kill(*first);

        auto second = StartIde({}, {}, QStringLiteral("restore"));
        const fs::path taken = Folder() / UntitledRecoveryFileName(second->processId());
        const auto restored = AwaitCopy(taken, *second);
        QVERIFY(restored);
        QCOMPARE(restored->Text, written->Text);
        QTRY_VERIFY(!fs::exists(own));  // the ended process's copy was taken over
        Kill(*second);
    }
};

}  // namespace qel::app::test

QTEST_MAIN(qel::app::test::RecoveryProcessTest)
#include "recovery_process_test.moc"
