#include "app/app_setup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/about_window.h"

namespace qel::app {

bool InstallChineseTranslations(QCoreApplication& app) {
    // Owned by the application, which keeps it installed as long as it runs.
    auto* translator = new QTranslator(&app);
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), directory)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void SetUpApplication(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("qel-ide"));
    QApplication::setDesktopFileName(QStringLiteral("qel-ide"));
    QApplication::setWindowIcon(ProgramIcon());
    // Standard dialogs format numbers and dates like the rest of the interface.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    InstallChineseTranslations(app);
}

}  // namespace qel::app
