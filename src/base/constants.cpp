#include "base/constants.h"

#include <QCoreApplication>
#include <QDir>

namespace brimsnap {

QString APP_ROOT() {
    return QDir(QCoreApplication::applicationDirPath()).absolutePath();
}

QString DEFAULT_ROOT() {
    return QDir(APP_ROOT()).filePath("output");
}

QString DEFAULT_CLIPS() {
    return QDir(DEFAULT_ROOT()).filePath("clips");
}

QString DEFAULT_GIFS() {
    return QDir(DEFAULT_ROOT()).filePath("gifs");
}

QString ui_text(const char* text) {
    return QCoreApplication::translate("brimsnap", text);
}

}  // namespace brimsnap
