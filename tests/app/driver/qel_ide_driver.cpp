// A test-only build of the IDE for the tests that run the program as a process (a child
// under the offscreen platform cannot be typed into, nor its dialogs answered) and for
// screenshots under a real X server. It is the shipped window with options in front:
//   --type TEXT         TEXT inserted at the caret after start-up, as if pasted
//   --restore ANSWER    the answer to the offer of a recovery copy: restore, discard, later
//   --size WxH          the window's size instead of the saved placement
//   --debug             starts debugging the document after start-up (as F11 does)
//   --step N            then N further single steps
//   --screenshot FILE   grabs the window from the screen into FILE (PNG) once it has settled,
//                       then quits
// The remaining argument is the document, as for qel-ide.
#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>
#include <QTimer>

#include "app/app_setup.h"
#include "app/debug/debug_ui.h"
#include "app/main_window.h"
#include "editor/editor.h"

namespace {

class DriverForm : public qel::app::MainWindow {
  public:
    explicit DriverForm(QString restore) : restore_(std::move(restore)) {}

  protected:
    qel::app::RestoreChoice AskRestore(const QString& document, qint64 time_ms) override {
        if (restore_ == u"restore") return qel::app::RestoreChoice::Restore;
        if (restore_ == u"discard") return qel::app::RestoreChoice::Discard;
        if (restore_ == u"later") return qel::app::RestoreChoice::Later;
        return MainWindow::AskRestore(document, time_ms);
    }

  private:
    QString restore_;
};

QSize ParseSize(const QString& text) {
    const QStringList parts = text.split(u'x');
    if (parts.size() != 2) return {};
    return {parts[0].toInt(), parts[1].toInt()};
}

// A fresh single step starts debugging and stops at the first line with code; each further
// step waits for the one before.
void Step(DriverForm& form, int steps) {
    form.Debugger()->Execute(qel::app::debug::Command::StepInto);
    if (steps <= 0) return;
    QTimer::singleShot(100, &form, [&form, steps] { Step(form, steps - 1); });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qel::app::SetUpApplication(app);

    QCommandLineParser parser;
    const QCommandLineOption type(QStringLiteral("type"), {}, QStringLiteral("text"));
    const QCommandLineOption restore(QStringLiteral("restore"), {}, QStringLiteral("answer"));
    const QCommandLineOption size(QStringLiteral("size"), {}, QStringLiteral("WxH"));
    const QCommandLineOption debug(QStringLiteral("debug"));
    const QCommandLineOption step(QStringLiteral("step"), {}, QStringLiteral("count"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), {}, QStringLiteral("file"));
    parser.addOptions({type, restore, size, debug, step, screenshot});
    parser.addPositionalArgument(QStringLiteral("document"), {});
    parser.process(app);

    DriverForm form(parser.value(restore));
    const QSize wanted = ParseSize(parser.value(size));
    if (wanted.isValid()) {
        form.resize(wanted);
        form.show();
    } else {
        form.ShowWithSavedPlacement();
    }
    form.Start(parser.positionalArguments());
    if (parser.isSet(type)) {
        const QString text = parser.value(type);
        QTimer::singleShot(0, &form, [&form, text] {
            form.Model().InsertText(text.toStdU16String());
            form.RefreshStatus();
        });
    }
    if (parser.isSet(debug)) {
        const int steps = parser.value(step).toInt();
        QTimer::singleShot(200, &form, [&form, steps] { Step(form, steps); });
    }
    if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        QTimer::singleShot(2000, &form, [&form, file] {
            // What the display shows of the window (under X, read back from the server).
            const QPixmap shot = form.screen()->grabWindow(form.winId());
            QApplication::exit(shot.save(file, "PNG") ? 0 : 1);
        });
    }
    return QApplication::exec();
}
