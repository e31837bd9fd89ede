// The QApplication a Qt benchmark runs in, made on first use: on the offscreen platform
// unless QT_QPA_PLATFORM says otherwise, and with the settings' defaults, never the
// user's own.
#pragma once

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>

#include "settings/settings_store.h"

namespace qelbench {

// name: the program's name (argv[0]); the first call's name is the one kept.
inline QApplication& BenchApplication(const char* name) {
    static int argc = 1;
    static char program[64];
    static char* argv[] = {program, nullptr};
    static QApplication* app = [name] {
        std::strncpy(program, name, sizeof program - 1);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        QStandardPaths::setTestModeEnabled(true);
        auto* a = new QApplication(argc, argv);
        static QTemporaryDir dir;
        qel::SetSettingsFile(dir.filePath(QStringLiteral("bench.ini")));
        return a;
    }();
    return *app;
}

}  // namespace qelbench
