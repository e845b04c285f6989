#pragma once

#include <QDateTime>
#include <QString>

#include "shell/error.h"

namespace brimsnap {

// A folder that could not be created; what() names the folder and the system's reason.
class FolderError : public Error {
  public:
    FolderError(const QString& folder, const QString& reason);
};

QString ensure_dir(const QString& path);
double clamp(double value, double lower, double upper);
QString format_seconds(double value);
QString sanitize_name(const QString& value);
QString timestamp_name(const QString& prefix, const QString& extension, const QDateTime& when);

// The path of file_name in folder, or, when something already stands there, the first of
// "stem-2.ext", "stem-3.ext", ... that names nothing.
QString unique_file_path(const QString& folder, const QString& file_name);

}  // namespace brimsnap
