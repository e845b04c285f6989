#include "base/constants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace brimsnap {

namespace {

// The folder under the user's own Videos and Pictures folders.
constexpr char USER_FOLDER[] = "Brimsnap";

// A folder copied anywhere writable keeps its output beside the program; an installed program's
// folder belongs to the system, so its output goes to the user's own folders.
bool output_beside_program() {
    const QFileInfo output(DEFAULT_ROOT());
    if (output.exists()) {
        return output.isDir() && output.isWritable();
    }
    return QFileInfo(APP_ROOT()).isWritable();
}

QString user_folder(QStandardPaths::StandardLocation location) {
    QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty()) {
        base = QDir::homePath();
    }
    return QDir(base).filePath(QLatin1String(USER_FOLDER));
}

}  // namespace

QString APP_ROOT() {
    return QDir(QCoreApplication::applicationDirPath()).absolutePath();
}

QString DEFAULT_ROOT() {
    return QDir(APP_ROOT()).filePath("output");
}

QString DEFAULT_CLIPS() {
    return output_beside_program() ? QDir(DEFAULT_ROOT()).filePath("clips")
                                   : user_folder(QStandardPaths::MoviesLocation);
}

QString DEFAULT_GIFS() {
    return output_beside_program() ? QDir(DEFAULT_ROOT()).filePath("gifs")
                                   : user_folder(QStandardPaths::PicturesLocation);
}

QString ui_text(const char* text) {
    return QCoreApplication::translate("brimsnap", text);
}

}  // namespace brimsnap
