/*
 * Registers the .qel file type and the IDE in the user's shared data directory. It writes a MIME
 * package, a desktop entry whose Exec line holds the quoted executable, and a 64-pixel PNG icon,
 * each only when the file's content differs. RegisterFileType counts the files it wrote and, when
 * asked, starts the database updaters for a MIME package or desktop entry that changed.
 */
#include "app/file_type.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include "app/about_window.h"

namespace qel::app {

namespace {

// Quotes an Exec argument: inside double quotes, '"', '`', '$' and '\' take a backslash;
// then the value's own escaping doubles every backslash and '%' becomes "%%".
QString ExecArgument(const QString& path) {
    QString quoted;
    for (QChar c : path) {
        // For example, /a$b%c becomes /a\$b%c after this loop, then "/a\\$b%%c" in quotes after
        // the two replaces below.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    // The doubling runs after the quoting, so each backslash added above is doubled as well.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return quoted;
}

QByteArray IconPng() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Rendered at 64x64 to match the hicolor/64x64 path the icon is written to.
    ProgramIcon().pixmap(64, 64).save(&buffer, "PNG");
    return bytes;
}

// Writes bytes to path unless it already holds exactly them. True when written.
bool WriteIfDifferent(const QString& path, const QByteArray& bytes) {
    QFile existing(path);
    // A file that cannot be opened counts as different and is written.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) return false;
    existing.close();
    // A failure here returns false, the same as an unchanged file.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(bytes);
    // Only commit replaces the target, so a failed write leaves the old file in place.
    return file.commit();
}

}  // namespace

QByteArray MimePackageText() {
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"text/x-qel\">\n"
        "    <comment>QEL source file</comment>\n"
        "    <comment xml:lang=\"zh_CN\">QEL 源程序</comment>\n"
        "    <sub-class-of type=\"text/plain\"/>\n"
        "    <generic-icon name=\"text-x-generic\"/>\n"
        "    <glob pattern=\"*.QEL\"/>\n"
        "    <glob pattern=\"*.qel\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n");
}

QByteArray DesktopEntryText(const QString& executable) {
    QString text = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=QEL IDE\n"
        "Name[zh_CN]=QEL编译器6\n"
        "Comment=Write QEL programs for the 8051 and compile them to Intel HEX\n"
        "Comment[zh_CN]=编写 8051 单片机的 QEL 程序并编译成 Intel HEX 文件\n"
        "Icon=qel-ide\n"
        "Terminal=false\n"
        "MimeType=text/x-qel;\n"
        "Categories=Development;IDE;\n");
    // %f lets the desktop pass one file path, and the quoting keeps spaces and special characters
    // in the executable path from splitting the command.
    text += QStringLiteral("Exec=") + ExecArgument(executable) + QStringLiteral(" %f\n");
    return text.toUtf8();
}

FileTypeFiles FileTypeLocations() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return {data + QStringLiteral("/mime/packages/qel-ide.xml"),
            data + QStringLiteral("/applications/qel-ide.desktop"),
            data + QStringLiteral("/icons/hicolor/64x64/apps/qel-ide.png")};
}

int RegisterFileType(const QString& executable, bool run_updaters) {
    const FileTypeFiles files = FileTypeLocations();
    if (files.MimePackage.startsWith(u'/') == false) return 0;  // no data directory
    int written = 0;
    const bool mime = WriteIfDifferent(files.MimePackage, MimePackageText());
    const bool desktop = WriteIfDifferent(files.DesktopEntry, DesktopEntryText(executable));
    const bool icon = WriteIfDifferent(files.Icon, IconPng());
    // A result from 0 to 3, one for each file that was written.
    written = int(mime) + int(desktop) + int(icon);
    if (run_updaters) {
        // This is the parent of mime/packages: after cleanPath removes the "..",
        // update-mime-database gets the mime directory itself.
        const QString data = QFileInfo(files.MimePackage).absolutePath() + QStringLiteral("/..");
        if (mime) {
            // The updaters run detached and are not waited for; the icon has no updater.
            QProcess::startDetached(QStringLiteral("update-mime-database"),
                                    {QDir::cleanPath(data)});
        }
        if (desktop) {
            QProcess::startDetached(QStringLiteral("update-desktop-database"),
                                    {QFileInfo(files.DesktopEntry).absolutePath()});
        }
    }
    return written;
}

}  // namespace qel::app
