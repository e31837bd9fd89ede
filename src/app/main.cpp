// qel-ide: the QEL editor and compiler for the 8051.
#include <QApplication>
#include <QStringList>

#include "app/app_setup.h"
#include "app/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qel::app::SetUpApplication(app);

    qel::app::MainWindow form;
    form.ShowWithSavedPlacement();
    QStringList arguments = QApplication::arguments();
    // Start expects the arguments without the program itself, so the first entry goes; the first
    // remaining argument, if any, names the document to open.
    arguments.removeFirst();
    form.Start(arguments);
    return QApplication::exec();
}
