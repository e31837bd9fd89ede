// qel-ide: the QEL editor and compiler for the 8051.
#include <QApplication>
#include <QStringList>

#include "app/about_window.h"
#include "app/form1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qel-ide"));
    QApplication::setDesktopFileName(QStringLiteral("qel-ide"));
    QApplication::setWindowIcon(qel::app::ProgramIcon());

    qel::app::Form1 form;
    form.showMaximized();
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    form.Start(arguments);
    return QApplication::exec();
}
