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

// Whether the track box holds media of the handler type kind ("soun", "vide").
bool track_is(QFile& file, const Box& track, const QByteArray& kind) {
    Box media;
    for (qint64 pos = track.start; read_box(file, pos, track.end, media); pos = media.end) {
        if (media.type != "mdia") {
            continue;
        }
        Box handler;
        for (qint64 inner = media.start; read_box(file, inner, media.end, handler);
             inner = handler.end) {
            // Version and flags, a predefined word, then the handler type.
            if (handler.type == "hdlr" && handler.end - handler.start >= 12 &&
                file.seek(handler.start + 8)) {
                return file.read(4) == kind;
            }
        }
    }
    return false;
}

// The samples in a fragment's runs: moof > traf > trun, each run's count after its version and
// flags.
qint64 fragment_samples(QFile& file, const Box& fragment) {
    qint64 samples = 0;
    Box track;
    for (qint64 pos = fragment.start; read_box(file, pos, fragment.end, track); pos = track.end) {
        if (track.type != "traf") {
            continue;
        }
        Box run;
        for (qint64 inner = track.start; read_box(file, inner, track.end, run); inner = run.end) {
            if (run.type == "trun" && run.end - run.start >= 8 && file.seek(run.start + 4)) {
                const QByteArray count = file.read(4);
                if (count.size() == 4) {
                    samples += qFromBigEndian<quint32>(count.constData());
                }
            }
        }
    }
    return samples;
}

}  // namespace

Mp4Layout mp4_layout(const QString& path) {
    Mp4Layout layout;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return layout;
    }
    const qint64 size = file.size();
    bool seen_mdat = false;
    Box box;
    qint64 pos = 0;
    for (; read_box(file, pos, size, box); pos = box.end) {
        if (box.type != "moof") {
            layout.whole_bytes = box.end;
        }
        if (box.type == "mdat") {
            seen_mdat = true;
        } else if (box.type == "moof") {
            ++layout.fragments;
            layout.fragment_samples += fragment_samples(file, box);
        } else if (box.type == "moov") {
            layout.index_first = !seen_mdat;
            Box child;
            for (qint64 inner = box.start; read_box(file, inner, box.end, child);
                 inner = child.end) {
                layout.has_track = layout.has_track || child.type == "trak";
                layout.has_sound =
                    layout.has_sound || (child.type == "trak" && track_is(file, child, "soun"));
                layout.fragmented = layout.fragmented || child.type == "mvex";
            }
        }
    }
    // A killed recorder leaves its last box cut short; what came before it still counts.
    layout.truncated = pos < size;
    return layout;
}

bool mp4_has_track(const QString& path) {
    const Mp4Layout layout = mp4_layout(path);
    return layout.has_track && (!layout.fragmented || layout.fragments > 0);
}

bool mp4_is_plain_index_first(const QString& path) {
    const Mp4Layout layout = mp4_layout(path);
    return layout.has_track && !layout.fragmented && layout.index_first && !layout.truncated;
}

}  // namespace brimsnap
