// A killed IDE loses at most the last few seconds of typing: the program (its test build,
// which takes typed text and the answer to the offer as options) is started with text fed
// into its editor, killed with SIGKILL once its recovery copy is written,
// and started again on the same document, where the text comes back.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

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

    // The environment of the program: a home of the test's own.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root_.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), root_.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    static QStringList Arguments(const QString& document, const QString& typed,
                                 const QString& restore) {
        QStringList arguments;
        if (!typed.isEmpty()) arguments << QStringLiteral("--type") << typed;
        if (!restore.isEmpty()) arguments << QStringLiteral("--restore") << restore;
        if (!document.isEmpty()) arguments << document;
        return arguments;
    }

    // The program on `document` (none: untitled).
    std::unique_ptr<QProcess> StartIde(const QString& document, const QString& typed,
                                       const QString& restore) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(Environment());
        process->setWorkingDirectory(root_.path());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(QEL_IDE_DRIVER), Arguments(document, typed, restore));
        if (!process->waitForStarted()) qFatal("cannot start the IDE");
        return process;
    }

    // The program started as a plain child that nobody collects when it ends: killed, it
    // stays a zombie, as a program started from a launcher that is slow to notice does.
    pid_t SpawnIde(const QString& typed) {
        std::vector<std::string> strings{QEL_IDE_DRIVER};
        for (const QString& a : Arguments({}, typed, QStringLiteral("discard"))) {
            strings.push_back(a.toStdString());
        }
        std::vector<std::string> env_strings;
        for (const QString& e : Environment().toStringList())
            env_strings.push_back(e.toStdString());
        std::vector<char*> argv;
        for (std::string& a : strings) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, QEL_IDE_DRIVER, nullptr, nullptr, argv.data(), envp.data()) != 0) {
            qFatal("cannot start the IDE");
        }
        return pid;
    }

    static bool IsZombie(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        std::getline(in, stat);
        const std::size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
    }

    static void Kill(QProcess& process) {
        process.kill();  // SIGKILL: nothing of the program runs after it
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    }

    // Waits until `file` holds a copy written by the process `pid` and returns it.
    static std::optional<RecoveryCopy> AwaitCopy(const fs::path& file, qint64 pid) {
        std::optional<RecoveryCopy> copy;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            copy = ReadCopy(file);
            if (copy && copy->Pid == pid) return copy;
            QTest::qWait(100);
        }
        return std::nullopt;
    }
    static std::optional<RecoveryCopy> AwaitCopy(const fs::path& file, const QProcess& process) {
        return AwaitCopy(file, process.processId());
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

    // Started again at once after a kill, while the killed program is still a zombie: it has
    // ended all the same, and its untitled text is offered.
    void untitledOfferedRightAfterAKill() {
        std::error_code ec;
        fs::remove_all(Folder(), ec);  // no copies of the runs before
        const pid_t first = SpawnIde(QStringLiteral("刚才的文本"));
        // Whatever happens, the child is gone when the test is (it shares our output).
        const std::unique_ptr<void, std::function<void(void*)>> reaper(
            reinterpret_cast<void*>(1), [first](void*) {
                ::kill(first, SIGKILL);
                ::waitpid(first, nullptr, 0);
            });
        const fs::path own = Folder() / UntitledRecoveryFileName(first);
        const auto written = AwaitCopy(own, first);
        QVERIFY(written);
        QCOMPARE(::kill(first, SIGKILL), 0);
        QTRY_VERIFY(IsZombie(first));

        auto second = StartIde({}, {}, QStringLiteral("restore"));
        const fs::path taken = Folder() / UntitledRecoveryFileName(second->processId());
        const auto restored = AwaitCopy(taken, *second);
        QVERIFY(restored);
        QCOMPARE(restored->Text, written->Text);
        Kill(*second);
    }
};

}  // namespace qel::app::test

QTEST_MAIN(qel::app::test::RecoveryProcessTest)
#include "recovery_process_test.moc"
