#include "base/helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace brimsnap {

FileError::FileError(const QString& file, const QString& reason)
    : Error(QCoreApplication::translate("brimsnap", "Could not create the file \"%1\": %2")
                .arg(QDir::toNativeSeparators(file), reason)) {}

FolderError::FolderError(const QString& folder, const QString& reason)
    : Error(QCoreApplication::translate("brimsnap", "Could not create the folder \"%1\": %2")
                .arg(folder, reason)) {}

QString ensure_dir(const QString& path) {
    // std::filesystem reports the system's reason, which QDir::mkpath does not.
    std::error_code error;
    const std::filesystem::path target(path.isEmpty() ? QStringLiteral(".").toStdU16String()
                                                      : path.toStdU16String());
    std::filesystem::create_directories(target, error);
    if (error) {
        throw FolderError(path, QString::fromLocal8Bit(error.message().c_str()));
    }
    if (!std::filesystem::is_directory(target, error)) {
        throw FolderError(path, QCoreApplication::translate("brimsnap", "A file is in the way"));
    }
    return path;
}

QString format_seconds(double value) {
    // Round to the shown hundredths first, so 59.999 reads 01:00.00 and never 00:60.00.
    const double total = std::round(std::max(0.0, value) * 100.0) / 100.0;
    const auto minutes = static_cast<long long>(std::floor(total / 60.0));
    const double seconds = std::max(0.0, total - static_cast<double>(minutes) * 60.0);
    return QStringLiteral("%1:%2")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 5, 'f', 2, QLatin1Char('0'));
}

QString sanitize_name(const QString& value) {
    // What some file system refuses (Windows' reserved characters, control characters), runs of
    // white space and "%" (ffmpeg reads it in a file name as a frame number's place) become "-";
    // letters of every script stay.
    static const QRegularExpression refused(
        QStringLiteral("[\\x{0}-\\x{1f}\\x{7f}<>:\"/\\\\|?*%\\s]+"));
    QString name = value.trimmed();
    name.replace(refused, QStringLiteral("-"));
    // A leading dot hides the file or names a folder above; Windows drops trailing dots.
    const auto trimmed_away = [](QChar c) {
        return c == QLatin1Char('-') || c == QLatin1Char('.');
    };
    qsizetype first = 0;
    qsizetype last = name.size();
    while (first < last && trimmed_away(name.at(first))) {
        ++first;
    }
    while (last > first && trimmed_away(name.at(last - 1))) {
        --last;
    }
    name = name.mid(first, last - first);
    return name.isEmpty() ? QStringLiteral("output") : name;
}

QString timestamp_name(const QString& prefix, const QString& extension, const QDateTime& when) {
    return QStringLiteral("%1-%2.%3")
        .arg(sanitize_name(prefix), when.toString(QStringLiteral("yyyyMMdd-HHmmss")), extension);
}

QString reserve_file(const QString& folder, const QString& file_name) {
    const QDir dir(QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).absoluteFilePath());
    const QFileInfo info(file_name);
    const QString stem = info.completeBaseName();
    const QString suffix =
        info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    QString candidate = dir.filePath(file_name);
    for (int n = 2;; ++n) {
        QFile file(candidate);
        // NewOnly is O_EXCL: the system, not an earlier look, decides who gets the name.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            return candidate;
        }
        // A dangling link counts as taken too: the exclusive create refuses it.
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink()) {
            throw FileError(candidate, file.errorString());
        }
        candidate = dir.filePath(QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix));
    }
}

void remove_empty_file(const QString& path) {
    const QFileInfo info(path);
    if (info.isFile() && !info.isSymLink() && info.size() == 0) {
        QFile::remove(path);
    }
}

}  // namespace brimsnap
