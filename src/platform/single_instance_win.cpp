#include <QCryptographicHash>
#include <QDir>

#include "platform/single_instance.h"

namespace brimsnap {

QString instance_server_name(const QString& folder) {
    // Pipe names are machine-wide, not files in a folder: the folder, which is the user's own,
    // makes the name the user's own.
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(folder).toLower().toUtf8(),
                                                     QCryptographicHash::Sha256);
    return QStringLiteral("brimsnap-") + QString::fromLatin1(hash.toHex().left(24));
}

}  // namespace brimsnap
