#include "recording/clip_check.h"

#include <QFile>
#include <QtEndian>

namespace brimsnap {

namespace {

struct Box {
    QByteArray type;
    qint64 start = 0;  // of the box's contents
    qint64 end = 0;
};

// Reads the box header at pos; false when there is none that fits within limit.
bool read_box(QFile& file, qint64 pos, qint64 limit, Box& box) {
    if (pos + 8 > limit || !file.seek(pos)) {
        return false;
    }
    const QByteArray header = file.read(8);
    if (header.size() != 8) {
        return false;
    }
    quint64 size = qFromBigEndian<quint32>(header.constData());
    qint64 header_size = 8;
    if (size == 1) {  // a 64-bit size follows the type
        const QByteArray large = file.read(8);
        if (large.size() != 8) {
            return false;
        }
        size = qFromBigEndian<quint64>(large.constData());
        header_size = 16;
    } else if (size == 0) {  // the box runs to the end
        size = static_cast<quint64>(limit - pos);
    }
    if (size < static_cast<quint64>(header_size) || size > static_cast<quint64>(limit - pos)) {
        return false;
    }
    box.type = header.mid(4, 4);
    box.start = pos + header_size;
    box.end = pos + static_cast<qint64>(size);
    return true;
}

}  // namespace

bool mp4_has_track(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 size = file.size();
    Box box;
    for (qint64 pos = 0; read_box(file, pos, size, box); pos = box.end) {
        if (box.type != "moov") {
            continue;
        }
        Box child;
        for (qint64 inner = box.start; read_box(file, inner, box.end, child); inner = child.end) {
            if (child.type == "trak") {
                return true;
            }
        }
        return false;
    }
    return false;
}

}  // namespace brimsnap
