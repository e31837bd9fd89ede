// qel-ide: the QEL editor and compiler for the 8051.
#include <QApplication>
#include <QStringList>
#include <QTimer>

#include "app/app_setup.h"
#include "app/main_window.h"
#include "editor/editor.h"

namespace {

// Two hooks for the tests that run the program itself (a child process under the
// offscreen platform cannot be typed into, nor its dialogs answered):
//   QEL_TEST_TYPE_TEXT  text inserted at the caret after start-up, as if pasted;
//   QEL_TEST_RESTORE    the answer to the offer of a recovery copy: "restore",
//                       "discard" or "later", instead of asking.
class MainForm : public qel::app::MainWindow {
  protected:
    qel::app::RestoreChoice AskRestore(const QString& document, qint64 time_ms) override {
        const QString answer = qEnvironmentVariable("QEL_TEST_RESTORE");
        if (answer == u"restore") return qel::app::RestoreChoice::Restore;
        if (answer == u"discard") return qel::app::RestoreChoice::Discard;
        if (answer == u"later") return qel::app::RestoreChoice::Later;
        return MainWindow::AskRestore(document, time_ms);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qel::app::SetUpApplication(app);

    MainForm form;
    form.ShowWithSavedPlacement();
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    form.Start(arguments);
    if (qEnvironmentVariableIsSet("QEL_TEST_TYPE_TEXT")) {
        const QString text = qEnvironmentVariable("QEL_TEST_TYPE_TEXT");
        QTimer::singleShot(0, &form, [&form, text] {
            form.Model().InsertText(text.toStdU16String());
            form.RefreshStatus();
        });
    }
    return QApplication::exec();
}
