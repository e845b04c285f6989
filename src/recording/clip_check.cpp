#include "recording/clip_check.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <optional>
#include <utility>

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

// The contents of the first child box of the given type; none when there is none.
std::optional<Box> child_box(QFile& file, const Box& parent, const QByteArray& type) {
    Box child;
    for (qint64 pos = parent.start; read_box(file, pos, parent.end, child); pos = child.end) {
        if (child.type == type) {
            return child;
        }
    }
    return std::nullopt;
}

QByteArray box_bytes(QFile& file, const Box& box) {
    return file.seek(box.start) ? file.read(box.end - box.start) : QByteArray();
}

// Big-endian words of a full box's contents, read without running past them.
class BoxReader {
  public:
    explicit BoxReader(QByteArray bytes) : bytes_(std::move(bytes)) {}
    bool ok() const { return ok_; }
    quint32 word() {
        if (!has(4)) {
            return 0;
        }
        const quint32 value = qFromBigEndian<quint32>(bytes_.constData() + pos_);
        pos_ += 4;
        return value;
    }
    quint64 long_word() {
        const quint64 high = word();
        return (high << 32) | word();
    }
    void skip(qsizetype count) {
        if (has(count)) {
            pos_ += count;
        }
    }

  private:
    bool has(qsizetype count) {
        ok_ = ok_ && pos_ + count <= bytes_.size();
        return ok_;
    }
    QByteArray bytes_;
    qsizetype pos_ = 0;
    bool ok_ = true;
};

// The sound track of a fragmented file: its id, time scale and default sample duration.
struct SoundTrack {
    quint32 id = 0;
    quint32 timescale = 0;
    quint32 default_duration = 0;
};

std::optional<SoundTrack> sound_track(QFile& file, const Box& movie) {
    Box child;
    for (qint64 pos = movie.start; read_box(file, pos, movie.end, child); pos = child.end) {
        if (child.type != "trak" || !track_is(file, child, "soun")) {
            continue;
        }
        const std::optional<Box> header = child_box(file, child, "tkhd");
        const std::optional<Box> media = child_box(file, child, "mdia");
        const std::optional<Box> media_header =
            media ? child_box(file, *media, "mdhd") : std::nullopt;
        if (!header || !media_header) {
            return std::nullopt;
        }
        // Version 1 boxes hold their times in 64 bits.
        BoxReader track(box_bytes(file, *header));
        const bool long_track = (track.word() >> 24) == 1;
        track.skip(long_track ? 16 : 8);
        BoxReader times(box_bytes(file, *media_header));
        const bool long_times = (times.word() >> 24) == 1;
        times.skip(long_times ? 16 : 8);
        SoundTrack sound{track.word(), times.word(), 0};
        if (!track.ok() || !times.ok() || sound.timescale == 0) {
            return std::nullopt;
        }
        if (const std::optional<Box> extends = child_box(file, movie, "mvex")) {
            Box defaults;
            for (qint64 at = extends->start; read_box(file, at, extends->end, defaults);
                 at = defaults.end) {
                BoxReader reader(box_bytes(file, defaults));
                reader.skip(4);
                if (defaults.type == "trex" && reader.word() == sound.id) {
                    reader.skip(4);
                    sound.default_duration = reader.word();
                }
            }
        }
        return sound;
    }
    return std::nullopt;
}

// Where the sound samples of a fragment's header end on the track's timeline, in its time
// scale; none when the fragment holds no sound.
std::optional<quint64> fragment_sound_end(QFile& file, const Box& fragment,
                                          const SoundTrack& sound) {
    constexpr quint32 BASE_OFFSET = 0x1;
    constexpr quint32 DESCRIPTION_INDEX = 0x2;
    constexpr quint32 DEFAULT_DURATION = 0x8;
    constexpr quint32 DATA_OFFSET = 0x1;
    constexpr quint32 FIRST_FLAGS = 0x4;
    constexpr quint32 SAMPLE_DURATION = 0x100;
    constexpr quint32 SAMPLE_SIZE = 0x200;
    constexpr quint32 SAMPLE_FLAGS = 0x400;
    constexpr quint32 SAMPLE_OFFSET = 0x800;
    std::optional<quint64> end;
    Box traf;
    for (qint64 pos = fragment.start; read_box(file, pos, fragment.end, traf); pos = traf.end) {
        const std::optional<Box> header =
            traf.type == "traf" ? child_box(file, traf, "tfhd") : std::nullopt;
        if (!header) {
            continue;
        }
        BoxReader track(box_bytes(file, *header));
        const quint32 header_flags = track.word() & 0xffffff;
        if (track.word() != sound.id || !track.ok()) {
            continue;
        }
        track.skip((header_flags & BASE_OFFSET) != 0 ? 8 : 0);
        track.skip((header_flags & DESCRIPTION_INDEX) != 0 ? 4 : 0);
        const quint32 default_duration =
            (header_flags & DEFAULT_DURATION) != 0 ? track.word() : sound.default_duration;
        quint64 time = 0;
        if (const std::optional<Box> decode_time = child_box(file, traf, "tfdt")) {
            BoxReader reader(box_bytes(file, *decode_time));
            time = (reader.word() >> 24) == 1 ? reader.long_word() : reader.word();
        }
        Box run;
        for (qint64 at = traf.start; read_box(file, at, traf.end, run); at = run.end) {
            if (run.type != "trun") {
                continue;
            }
            BoxReader reader(box_bytes(file, run));
            const quint32 flags = reader.word() & 0xffffff;
            const quint32 count = reader.word();
            reader.skip((flags & DATA_OFFSET) != 0 ? 4 : 0);
            reader.skip((flags & FIRST_FLAGS) != 0 ? 4 : 0);
            const qsizetype rest = ((flags & SAMPLE_SIZE) != 0 ? 4 : 0) +
                                   ((flags & SAMPLE_FLAGS) != 0 ? 4 : 0) +
                                   ((flags & SAMPLE_OFFSET) != 0 ? 4 : 0);
            // A crafted count runs out of the box's bytes, which ends the count.
            for (quint32 i = 0; i < count && reader.ok(); ++i) {
                const quint64 duration =
                    (flags & SAMPLE_DURATION) != 0 ? reader.word() : default_duration;
                reader.skip(rest);
                if (reader.ok()) {
                    time += duration;
                    end = time;
                }
                if ((flags & (SAMPLE_DURATION | SAMPLE_SIZE | SAMPLE_FLAGS | SAMPLE_OFFSET)) == 0) {
                    time += static_cast<quint64>(count - 1 - i) * duration;
                    end = time;
                    break;
                }
            }
        }
    }
    return end;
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
    std::optional<SoundTrack> sound;
    std::optional<quint64> sound_end;  // of the whole fragments
    std::optional<quint64> fragment_end;
    Box box;
    qint64 pos = 0;
    for (; read_box(file, pos, size, box); pos = box.end) {
        if (box.type != "moof") {
            layout.whole_bytes = box.end;
            // A fragment's samples count once its data box is whole too.
            if (fragment_end) {
                sound_end = std::max(sound_end.value_or(0), *fragment_end);
            }
            fragment_end.reset();
        } else if (sound) {
            fragment_end = fragment_sound_end(file, box, *sound);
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
            if (layout.has_sound) {
                sound = sound_track(file, box);
            }
        }
    }
    if (sound && sound_end) {
        layout.sound_s = static_cast<double>(*sound_end) / sound->timescale;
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
