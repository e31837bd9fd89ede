// The application-wide set-up the program and its widget tests share.
#pragma once

class QApplication;
class QCoreApplication;

namespace qel::app {

// Qt's own Simplified Chinese translations (message-box buttons, file and colour dialogs),
// whatever the locale: the whole interface is Chinese. False when they are not installed;
// the dialogs then stay in English.
bool InstallChineseTranslations(QCoreApplication& app);

// Names, icon and translations of the program.
void SetUpApplication(QApplication& app);

}  // namespace qel::app
