#pragma once

#include <QDateTime>
#include <QString>

#include "base/error.h"

namespace brimsnap {

// A folder that could not be created; what() names the folder and the system's reason.
class FolderError : public Error {
  public:
    FolderError(const QString& folder, const QString& reason);
};

QString ensure_dir(const QString& path);
QString format_seconds(double value);
QString sanitize_name(const QString& value);
QString timestamp_name(const QString& prefix, const QString& extension, const QDateTime& when);

// A file that could not be created; what() names the file and the system's reason.
class FileError : public Error {
  public:
    FileError(const QString& file, const QString& reason);
};

// Creates an empty file_name in folder or, when that name is taken, the first free one of
// "stem-2.ext", "stem-3.ext", ..., and returns its absolute path. The creation is exclusive, so
// two callers (threads or processes) never get the same name, and the file holds the name until
// its writer replaces it. Throws FileError when the folder takes no new file.
QString reserve_file(const QString& folder, const QString& file_name);

// Removes path if it is an empty file: what is left of a reservation nothing was written to.
void remove_empty_file(const QString& path);

}  // namespace brimsnap
