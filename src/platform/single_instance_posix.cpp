#include <QDir>

#include "platform/single_instance.h"

namespace brimsnap {

QString instance_server_name(const QString& folder) {
    // A path: the socket lives in the user's own runtime folder.
    return QDir(folder).filePath(QStringLiteral("brimsnap.socket"));
}

}  // namespace brimsnap
