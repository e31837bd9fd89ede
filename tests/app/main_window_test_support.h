// What the main window's tests share: a window whose dialogs the test answers, and
// readers of its document, selection and message list.
#pragma once

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/main_window.h"
#include "compiler/output.h"
#include "editor/editor.h"
#include "settings/settings_store.h"

namespace qel::app::test {

// A main window whose dialogs never open: each overridden hook records what it was asked and
// answers from the front of a queue the test filled in, falling back to a fixed answer when the
// queue is empty.
class TestForm : public MainWindow {
  public:
    TestForm() { SetRunDesktopUpdaters(false); }

    // Taken from the front, one per file dialog; once the queue runs out, AskFileName returns an
    // empty QString, the same as a queued "".
    QStringList file_answers;        // "" cancels the dialog
    QList<SaveChoice> save_answers;  // none left: 不保存
    QStringList dialog_titles;
    QStringList proposals;  // the path each file dialog started with
    QStringList messages;
    QStringList errors;
    // Counts every AskSaveChanges call, including those answered by the fallback when save_answers
    // is empty.
    int prompts = 0;
    QList<RestoreChoice> restore_answers;  // none left: 以后再说
    QStringList restore_offers;            // the document of each offer ("" untitled)

  protected:
    // The second argument is ignored; title and proposed path are logged before the answer is
    // taken, so a cancelled dialog still shows up in dialog_titles and proposals.
    QString AskFileName(const QString& title, bool, const QString& proposed) override {
        dialog_titles << title;
        proposals << proposed;
        return file_answers.isEmpty() ? QString() : file_answers.takeFirst();
    }
    SaveChoice AskSaveChanges() override {
        ++prompts;
        return save_answers.isEmpty() ? SaveChoice::Discard : save_answers.takeFirst();
    }
    // Messages and errors are kept as "title|text", so a test can check the title with startsWith,
    // as recovery_test does with "恢复副本|".
    void ShowMessage(const QString& title, const QString& text) override {
        messages << title + u'|' + text;
    }
    void ShowError(const QString& title, const QString& text) override {
        errors << title + u'|' + text;
    }
    // The time argument is ignored; only the document path is recorded, with an empty string for
    // an untitled document.
    RestoreChoice AskRestore(const QString& document, qint64) override {
        restore_offers << document;
        return restore_answers.isEmpty() ? RestoreChoice::Later : restore_answers.takeFirst();
    }
};

// Line terminators are not part of Document::Lines: a copy holding "lost\r\nwork" reads back here
// as {"lost", "work"}.
inline QStringList Lines(MainWindow& form) {
    QStringList out;
    const Document& d = form.SourceDocument();
    for (const std::u16string& line : d.Lines) out << QString::fromStdU16String(line);
    return out;
}

// The document is replaced first and the editor model reset after it, so the model is reset
// against the new lines.
inline void SetLines(MainWindow& form, const QStringList& lines) {
    std::vector<std::u16string> text;
    for (const auto& l : lines) text.push_back(l.toStdU16String());
    form.SourceDocument().SetLines(std::move(text));
    form.Model().ResetEditor();
}

// QString iterates UTF-16 code units, so a character outside the BMP such as 😀 reaches
// TypeCharacter as two calls, one per surrogate.
inline void Type(MainWindow& form, const QString& text) {
    for (QChar c : text) form.Model().TypeCharacter(c.unicode());
}

// An unopenable file yields the marker "<missing>" rather than empty bytes, so it cannot compare
// equal to an empty file.
inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

// QVERIFY returns from this helper on failure and marks the test failed; the caller keeps running
// after the return.
inline void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

inline QString Selection(MainWindow& form) {
    const Editor& m = form.Model();
    if (!m.SelectionActive) return QStringLiteral("none");
    return QStringLiteral("%1:%2-%3")
        .arg(m.SelectionStartLine)
        .arg(m.SelectionStartColumn)
        .arg(m.SelectionEndColumn);
}

inline QStringList ListLines(MainWindow& form) {
    // The message list is found by its object name 信息框; rows are returned top to bottom.
    auto* list = form.findChild<QListWidget*>(QStringLiteral("信息框"));
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Looks a control up by object name and stops the whole test program with qFatal when none exists,
// so callers never get null.
template <typename T>
T* Child(MainWindow& form, const char16_t* name) {
    T* child = form.findChild<T*>(QString::fromUtf16(name));
    if (!child) qFatal("no control %s", qPrintable(QString::fromUtf16(name)));
    return child;
}

inline void ClickListLine(MainWindow& form, int row) {
    auto* list = form.findChild<QListWidget*>(QStringLiteral("信息框"));
    // Item rectangles are in viewport coordinates, which is why the click goes to the viewport at
    // the row's centre.
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// The fixed head of the window caption, built from the same kProductCredit the program uses, so
// tests follow any change to the credit.
inline const QString kCaptionHead =
    QStringLiteral(" QEL编译器6  ") +
    QString::fromUtf16(kProductCredit.data(), kProductCredit.size()) +
    QStringLiteral("  打开文件  ");

// The home of a test program: data, configuration and settings go under `root`, nothing
// of the user's real home is touched.
inline void UseTestHome(const QTemporaryDir& root) {
    // The XDG variables are set before the window is built, so paths derived from them point
    // inside root.
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_STATE_HOME", root.filePath(QStringLiteral("state")).toUtf8());
    SetSettingsFile(root.filePath(QStringLiteral("settings.ini")));
}

// A fresh working directory for the running test function and data row, made current;
// the settings start empty. Returns the directory.
inline QString EnterWorkDirectory(const QTemporaryDir& root) {
    // One directory per test function and data row: the row tag is hashed into the name, e.g.
    // offerOnOpen's "discard" row gets work-offerOnOpen-<hash of "discard">.
    const QString work = root.filePath(QStringLiteral("work-%1-%2")
                                           .arg(QTest::currentTestFunction())
                                           .arg(qHash(QString::fromUtf8(QTest::currentDataTag()))));
    if (!QDir().mkpath(work) || !QDir::setCurrent(work)) qFatal("no working directory");
    // The settings file set by UseTestHome is deleted for each test, so no setting carries over
    // from the previous function or row.
    QFile::remove(root.filePath(QStringLiteral("settings.ini")));
    return work;
}

inline void LeaveTestHome() {
    // The current directory is moved out of root, and the settings file set by UseTestHome is
    // cleared, before the temporary directory goes away.
    QDir::setCurrent(QDir::tempPath());
    SetSettingsFile(QString());
}

}  // namespace qel::app::test
