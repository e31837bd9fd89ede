// The per-user registration of the QEL file type, written at every start so that opening a
// .QEL file from the desktop starts this program with it: a MIME type for *.QEL / *.qel
// and a desktop entry that opens such files with the running executable, both under the
// user's XDG data directory. Files are rewritten only when their text differs; failures
// are ignored (the registration then stays as it was).
#pragma once

#include <QString>

namespace qel::app {

inline constexpr char kQelMimeType[] = "text/x-qel";

// The shared-mime-info package text.
QByteArray MimePackageText();
// The desktop entry that opens files with `executable`.
QByteArray DesktopEntryText(const QString& executable);

struct FileTypeFiles {
    QString MimePackage;   // <data>/mime/packages/qel-ide.xml
    QString DesktopEntry;  // <data>/applications/qel-ide.desktop
    QString Icon;          // <data>/icons/hicolor/64x64/apps/qel-ide.png
};
// Where the files go under the writable generic data location.
FileTypeFiles FileTypeLocations();

// Writes what differs; returns how many files were (re)written. With run_updaters the
// desktop's caches are refreshed in the background after a change.
int RegisterFileType(const QString& executable, bool run_updaters);

}  // namespace qel::app
