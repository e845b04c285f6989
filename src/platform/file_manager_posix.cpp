#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "platform/file_manager.h"

namespace brimsnap {

bool show_in_folder(const QString& file) {
    // Selecting the file needs the file manager's own D-Bus call, which not every desktop
    // answers; its folder opens everywhere.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}

}  // namespace brimsnap
