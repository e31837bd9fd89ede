// The recent files, the window placement and the breakpoints of each file: their own
// sections in the options' file.
#include "settings/session_store.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "settings/breakpoint_store.h"
#include "settings/settings_store.h"

using namespace qel;

// Each test function works on its own ini file in one temporary directory, so a run touches no
// user settings and no test sees another's data.
class SessionStoreTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    QString path_;

  private slots:
    void initTestCase() {
        // Test mode sends QStandardPaths locations to test folders, so the store's default file,
        // used while SetSettingsFile is cleared, stays away from real configuration.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir_.isValid());
    }

    void init() {
        // The file is named after the running test, as in store-recentListRules.ini, and removed
        // first so data from an earlier run cannot leak in; SetSettingsFile then points every
        // store call at it.
        path_ = dir_.filePath(QStringLiteral("store-%1.ini").arg(QTest::currentTestFunction()));
        QFile::remove(path_);
        SetSettingsFile(path_);
    }

    // An empty path returns the store to its default file after the last test.
    void cleanupTestCase() { SetSettingsFile(QString()); }

    // The rows fix the recent-list rules: the added path goes first, a listed path moves rather
    // than repeats, and the list holds eight, so a ninth drops the last one.
    void recentListRules_data() {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("into empty") << QStringList{} << "/a" << QStringList{"/a"};
        QTest::newRow("new goes first")
            << QStringList{"/a", "/b"} << "/c" << QStringList{"/c", "/a", "/b"};
        QTest::newRow("listed moves first")
            << QStringList{"/a", "/b", "/c"} << "/c" << QStringList{"/c", "/a", "/b"};
        QTest::newRow("ninth drops the oldest")
            << QStringList{"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8"} << "/9"
            << QStringList{"/9", "/1", "/2", "/3", "/4", "/5", "/6", "/7"};
    }
    void recentListRules() {
        QFETCH(QStringList, list);
        QFETCH(QString, added);
        QFETCH(QStringList, expected);
        QCOMPARE(WithRecentFile(list, added), expected);
        // The added path always heads the expected list, so removing it must leave exactly the
        // rest in the same order.
        const QStringList without = WithoutRecentFile(expected, added);
        QVERIFY(!without.contains(added));
        QCOMPARE(without, expected.mid(1));
    }

    void recentFilesLiveInTheirOwnSection() {
        WriteSetting(kKeyBold, QStringLiteral("1"));
        // Non-ASCII paths check that the text survives the ini encoding both ways.
        SaveRecentFiles({QStringLiteral("/w/中文.QEL"), QStringLiteral("/w/b.QEL")});
        QCOMPARE(ReadRecentFiles(), (QStringList{"/w/中文.QEL", "/w/b.QEL"}));
        QSettings raw(path_, QSettings::IniFormat);
        // The first entry sits under the key 文件1 in the recent-files section, while the option
        // written above stays in the settings section.
        QCOMPARE(raw.value(kRecentFilesSection + QStringLiteral("/文件1")).toString(),
                 QStringLiteral("/w/中文.QEL"));
        QCOMPARE(raw.value(kSettingsSection + u'/' + kKeyBold).toString(), QStringLiteral("1"));
        // A shorter list leaves nothing of the longer one behind.
        SaveRecentFiles({QStringLiteral("/w/c.QEL")});
        // Reading only one entry shows that saving the shorter list cleared the old second key.
        QCOMPARE(ReadRecentFiles(), QStringList{"/w/c.QEL"});
        QCOMPARE(ReadSetting(kKeyBold, QString()), QStringLiteral("1"));
    }

    void recentFilesReadFromAHandEditedFile() {
        {
            // The scope ends this QSettings before the store reads, so its destructor has written
            // the keys to the file first; the reader must skip the empty 文件2 and the repeated /x,
            // read past the missing 文件4, and not take 文件9.
            QSettings raw(path_, QSettings::IniFormat);
            raw.beginGroup(kRecentFilesSection);
            raw.setValue(QStringLiteral("文件1"), QStringLiteral("/x"));
            raw.setValue(QStringLiteral("文件2"), QString());
            raw.setValue(QStringLiteral("文件3"), QStringLiteral("/x"));
            raw.setValue(QStringLiteral("文件5"), QStringLiteral("/y"));
            raw.setValue(QStringLiteral("文件9"), QStringLiteral("/z"));
        }
        QCOMPARE(ReadRecentFiles(), (QStringList{"/x", "/y"}));
    }

    void windowPlacementRoundTrip() {
        // A fresh file holds no placement, so the read gives an empty optional.
        QVERIFY(!ReadWindowPlacement());
        // A negative left edge must survive the round trip as well.
        const WindowPlacement placement{QRect(-20, 30, 800, 500), true, 260};
        SaveWindowPlacement(placement);
        QCOMPARE(ReadWindowPlacement(), std::optional<WindowPlacement>(placement));
        QSettings raw(path_, QSettings::IniFormat);
        // Each field is stored as its own text key, the width 800 under 宽.
        QCOMPARE(raw.value(kWindowSection + QStringLiteral("/宽")).toString(),
                 QStringLiteral("800"));
    }

    // Each row spoils one key of an otherwise good placement: text where a number belongs, a zero
    // width, or the 最大化 key removed, which a null value asks for.
    void badWindowPlacementIsIgnored_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("not a number") << "左"
                                      << "abc";
        QTest::newRow("zero width") << "宽"
                                    << "0";
        QTest::newRow("missing") << "最大化" << QString();
    }
    void badWindowPlacementIsIgnored() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        SaveWindowPlacement(WindowPlacement{QRect(1, 2, 300, 200), false, 100});
        {
            QSettings raw(path_, QSettings::IniFormat);
            raw.beginGroup(kWindowSection);
            if (value.isNull()) {
                raw.remove(key);
            } else {
                raw.setValue(key, value);
            }
        }
        // One bad key makes the whole placement unreadable rather than partly filled.
        QVERIFY(!ReadWindowPlacement());
    }

    // --- Breakpoints: the section 断点, one key per file path ----------------------------

    void breakpointsOfEachFile() {
        const QString demo = QStringLiteral("/w/例子/demo.QEL");
        const QString other = QStringLiteral("/w/other.QEL");
        // Names that a store could mistake for sections or escapes.
        const QString odd = QStringLiteral("/w/a%2Fb\\c d.QEL");
        SaveFileBreakpoints(demo, {16, 29});
        SaveFileBreakpoints(odd, {0});
        QCOMPARE(ReadFileBreakpoints(demo), (std::set<int>{16, 29}));
        QCOMPARE(ReadFileBreakpoints(odd), std::set<int>{0});
        QVERIFY(ReadFileBreakpoints(other).empty());
        // The odd name's %2F and backslash must not turn into slashes, so the path such a decoding
        // would give finds nothing.
        QVERIFY(ReadFileBreakpoints(QStringLiteral("/w/a/b c d.QEL")).empty());
        // The same file named another way is the same file.
        QCOMPARE(ReadFileBreakpoints(QStringLiteral("/w/例子/../例子/demo.QEL")),
                 (std::set<int>{16, 29}));

        // Stored 1-based in a section of their own, next to the options.
        WriteSetting(kKeyBold, QStringLiteral("1"));
        // Writing an option first checks below that the breakpoint section and the settings
        // section do not disturb each other.
        QSettings raw(path_, QSettings::IniFormat);
        raw.beginGroup(kBreakpointSection);
        // Two keys, one for each saved file, and no groups: a slash in a path never becomes a
        // nested group.
        QCOMPARE(raw.childKeys().size(), 2);
        QVERIFY(raw.childGroups().isEmpty());
        QStringList values;
        for (const QString& key : raw.childKeys()) values << raw.value(key).toString();
        // Key order depends on how the store encodes paths, so the values are sorted before
        // comparing; {16, 29} is stored as "17,30" and {0} as "1".
        values.sort();
        QCOMPARE(values, (QStringList{"1", "17,30"}));
        raw.endGroup();
        QCOMPARE(ReadSetting(kKeyBold, {}), QStringLiteral("1"));

        // None left: the key goes.
        SaveFileBreakpoints(demo, {});
        QVERIFY(ReadFileBreakpoints(demo).empty());
        QSettings again(path_, QSettings::IniFormat);
        again.beginGroup(kBreakpointSection);
        // Only the odd name's key remains once demo's set is emptied.
        QCOMPARE(again.childKeys().size(), 1);
    }

    void unusableBreakpointValuesAreSkipped() {
        const QString file = QStringLiteral("/w/x.QEL");
        SaveFileBreakpoints(file, {4});
        {
            QSettings raw(path_, QSettings::IniFormat);
            raw.beginGroup(kBreakpointSection);
            // The test does not know how the store turns a path into a key, so it takes the only
            // key there is.
            const QString key = raw.childKeys().value(0);
            QVERIFY(!key.isEmpty());
            raw.setValue(key, QStringLiteral("5, x, 0, -3, 12"));
        }
        QCOMPARE(ReadFileBreakpoints(file), (std::set<int>{4, 11}));
    }

    void breakpointFilesThatAreGoneMakeRoom() {
        const QString kept = dir_.filePath(QStringLiteral("kept.QEL"));
        // kept is created as an empty file so that it exists on disk, unlike every /gone path.
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        SaveFileBreakpoints(kept, {1});
        // These saves add kMaxBreakpointFiles entries on top of kept, one more than the limit
        // allows.
        for (int i = 0; i < kMaxBreakpointFiles; ++i)
            SaveFileBreakpoints(QStringLiteral("/gone/%1.QEL").arg(i), {i});
        QSettings raw(path_, QSettings::IniFormat);
        raw.beginGroup(kBreakpointSection);
        // The section stays within the limit, yet the existing file and the newest missing one
        // both keep their breakpoints.
        QVERIFY(raw.childKeys().size() <= kMaxBreakpointFiles);
        QCOMPARE(ReadFileBreakpoints(kept), std::set<int>{1});
        QCOMPARE(ReadFileBreakpoints(QStringLiteral("/gone/%1.QEL").arg(kMaxBreakpointFiles - 1)),
                 std::set<int>{kMaxBreakpointFiles - 1});
    }

    // Each file's crystal and chip: what it keeps, the fallback for what it lacks or holds
    // unusable, and nothing kept for an untitled document.
    void machineOfEachFile() {
        // Chip 8052 at 11.0592 MHz is what a file without usable values of its own gets.
        const FileMachine fallback{8052, 11.0592};
        const FileMachine none = ReadFileMachine(QStringLiteral("/w/a.QEL"), fallback);
        QCOMPARE(none.Chip, 8052);
        QCOMPARE(none.CrystalMHz, 11.0592);
        SaveFileMachine(QStringLiteral("/w/a.QEL"), {8051, 24.0});
        const FileMachine kept = ReadFileMachine(QStringLiteral("/w/a.QEL"), fallback);
        QCOMPARE(kept.Chip, 8051);
        QCOMPARE(kept.CrystalMHz, 24.0);
        // A file that saved nothing still gets the fallback crystal.
        QCOMPARE(ReadFileMachine(QStringLiteral("/w/b.QEL"), fallback).CrystalMHz, 11.0592);
        {
            QSettings store(path_, QSettings::IniFormat);
            store.beginGroup(kFileCrystalSection);
            // Only /w/a.QEL has keys, so the first key of each section is its own; it gets a
            // crystal of 0 and a chip of 80, both unusable.
            store.setValue(store.childKeys().value(0), QStringLiteral("0"));
            store.endGroup();
            store.beginGroup(kFileChipSection);
            store.setValue(store.childKeys().value(0), QStringLiteral("80"));
        }
        const FileMachine bad = ReadFileMachine(QStringLiteral("/w/a.QEL"), fallback);
        // Each unusable value falls back to its own field of the fallback.
        QCOMPARE(bad.Chip, 8052);
        QCOMPARE(bad.CrystalMHz, 11.0592);
        // An empty path, the untitled document, keeps nothing, so reading it still gives the
        // fallback crystal.
        SaveFileMachine(QString(), {8051, 6.0});
        QCOMPARE(ReadFileMachine(QString(), fallback).CrystalMHz, 11.0592);
    }

    void watchesOfEachFile() {
        QVERIFY(ReadFileWatches(QStringLiteral("/w/a.QEL")).isEmpty());
        // Blanks around a watch are trimmed and an empty watch is dropped.
        SaveFileWatches(QStringLiteral("/w/a.QEL"), {"UART", " pattern ", "", "X:0100H"});
        QCOMPARE(ReadFileWatches(QStringLiteral("/w/a.QEL")),
                 (QStringList{"UART", "pattern", "X:0100H"}));
        QVERIFY(ReadFileWatches(QStringLiteral("/w/b.QEL")).isEmpty());
        // Saving an empty list removes the file's key, leaving the watch section with no keys.
        SaveFileWatches(QStringLiteral("/w/a.QEL"), {});
        QVERIFY(ReadFileWatches(QStringLiteral("/w/a.QEL")).isEmpty());
        QSettings store(path_, QSettings::IniFormat);
        store.beginGroup(kWatchSection);
        QVERIFY(store.childKeys().isEmpty());
    }
};

QTEST_MAIN(SessionStoreTest)
#include "session_store_test.moc"
