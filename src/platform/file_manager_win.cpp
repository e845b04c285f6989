#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "platform/file_manager.h"

namespace brimsnap {

bool show_in_folder(const QString& file) {
    // Explorer reads "/select," and the path as one argument, quoted as a whole when needed.
    QProcess explorer;
    explorer.setProgram(QStringLiteral("explorer.exe"));
    explorer.setNativeArguments(
        QStringLiteral("/select,\"%1\"")
            .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())));
    return explorer.startDetached();
}

}  // namespace brimsnap
