// What the debugger's tests share: keys pressed as the user presses them with the run they
// start waited for, the caret placed on a line, a file opened through the open command.
#pragma once

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "app/debug/debug_ui.h"
#include "app/main_window_test_support.h"
#include "editor/qt/editor_widget.h"

namespace qel::app::test {

// A key in the editor; then the run it started is waited for (false when it did not end).
inline bool PressInEditor(TestForm& form, int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(form.Editor(), static_cast<Qt::Key>(key), modifiers);
    const auto& controller = form.Debugger()->Controller();
    return QTest::qWaitFor([&controller] { return !controller.Running(); }, 20000);
}

inline void PlaceCaretOn(MainWindow& form, int line) {
    form.Model().CaretLine = line;
    form.Model().CaretColumn = 0;
    form.Model().RefreshCaretLine();
}

// The open command answered with path; false when another file is open after it.
inline bool OpenThrough(TestForm& form, const QString& path) {
    form.file_answers << path;
    form.OpenFile();
    return form.CurrentFile() == path;
}

// What a test class of the debugger holds: its working folder, the window, and the keys,
// caret and open command through it.
class DebugFixture : public QObject {
  protected:
    QTemporaryDir root_;
    std::unique_ptr<TestForm> form_;

    debug::DebugUi& Ui() { return *form_->Debugger(); }
    debug::DebugController& Controller() { return Ui().Controller(); }
    // A key as the user presses it in the editor; then the run it started is waited for.
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QVERIFY(PressInEditor(*form_, key, modifiers));
    }
    void PlaceCaret(int line) { PlaceCaretOn(*form_, line); }
    void Open(const QString& path) { QVERIFY(OpenThrough(*form_, path)); }
    // Before the first test: a home and a working folder of the test's own.
    void EnterTestHome() {
        QVERIFY(root_.isValid());
        UseTestHome(root_);
        QVERIFY(QDir::setCurrent(root_.path()));
    }
    // Before each test: the options of none before it.
    void ForgetSettings() { QFile::remove(root_.filePath(QStringLiteral("settings.ini"))); }
};

}  // namespace qel::app::test
