#include "recording/recovery_checks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "platform/file_owner.h"
#include "recording/clip_parts.h"

namespace brimsnap {

namespace {

QString text(const char* source) {
    return QCoreApplication::translate("brimsnap", source);
}

// Not a link, not a pipe or device: a file the recorder wrote.
bool regular_file(const QFileInfo& info) {
    return !info.isSymLink() && info.isFile();
}

}  // namespace

QString parts_folder_refusal(const QString& clip_folder, const QString& parts_dir) {
    const QFileInfo folder(parts_dir);
    if (folder.isSymLink() || !folder.isDir()) {
        return text("it is not a folder of its own");
    }
    const QString parent = QFileInfo(folder.absolutePath()).canonicalFilePath();
    if (parent.isEmpty() || parent != QFileInfo(clip_folder).canonicalFilePath()) {
        return text("it is not directly in the clip folder");
    }
    if (!owned_by_current_user(folder)) {
        return text("it belongs to another user");
    }
    const QDir dir(parts_dir);
    if (!regular_file(QFileInfo(dir.filePath(QLatin1String(JOURNAL_NAME))))) {
        return text("its journal is not a regular file");
    }
    const QFileInfo lock(dir.filePath(QLatin1String(LOCK_NAME)));
    if (lock.exists() || lock.isSymLink()) {
        if (!regular_file(lock)) {
            return text("its lock is not a regular file");
        }
    }
    return {};
}

QString clip_name_refusal(const QString& clip_name) {
    if (clip_name.isEmpty() || clip_name.contains(QLatin1Char('/')) ||
        clip_name.contains(QLatin1Char('\\')) || clip_name.startsWith(QLatin1Char('.')) ||
        clip_name.contains(QLatin1Char(':')) ||
        std::any_of(clip_name.begin(), clip_name.end(),
                    [](QChar c) { return c.category() == QChar::Other_Control; })) {
        return text("its journal names no plain clip file");
    }
    return {};
}

QString part_refusal(const QString& parts_dir, const QString& part_name) {
    static const QRegularExpression PART_NAME(QStringLiteral("^part-\\d{3,}\\.mp4$"));
    if (!PART_NAME.match(part_name).hasMatch()) {
        return text("its journal names a part the recorder did not write");
    }
    if (!regular_file(QFileInfo(QDir(parts_dir).filePath(part_name)))) {
        return text("a part is not a regular file");
    }
    return {};
}

void remove_parts_files(const QString& parts_dir, const QStringList& names) {
    const QDir dir(parts_dir);
    QStringList all = names;
    all << QLatin1String(JOURNAL_NAME) << QLatin1String(LOCK_NAME);
    for (const QString& name : all) {
        // Only names of the folder itself: a name with a path is nothing of ours.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
            name == QLatin1String("..") || name == QLatin1String(".")) {
            continue;
        }
        const QFileInfo info(dir.filePath(name));
        // QFile::remove takes the link itself away; a folder under the name is not ours.
        if (info.isSymLink() || info.isFile()) {
            QFile::remove(info.filePath());
        }
    }
    // rmdir: only an empty folder goes.
    QDir(QFileInfo(parts_dir).absolutePath()).rmdir(QFileInfo(parts_dir).fileName());
}

}  // namespace brimsnap
