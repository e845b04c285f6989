#include "recording/mp4_join.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace brimsnap {

namespace {

// The parts come from one ffmpeg configuration; what it writes is read, anything else is
// refused so that the caller can hand the join to ffmpeg.
constexpr quint32 TFHD_BASE_DATA_OFFSET = 0x000001;
constexpr quint32 TFHD_DESCRIPTION_INDEX = 0x000002;
constexpr quint32 TFHD_DEFAULT_DURATION = 0x000008;
constexpr quint32 TFHD_DEFAULT_SIZE = 0x000010;
constexpr quint32 TFHD_DEFAULT_FLAGS = 0x000020;
constexpr quint32 TFHD_BASE_IS_MOOF = 0x020000;
constexpr quint32 TFHD_KNOWN = TFHD_BASE_DATA_OFFSET | TFHD_DESCRIPTION_INDEX |
                               TFHD_DEFAULT_DURATION | TFHD_DEFAULT_SIZE | TFHD_DEFAULT_FLAGS |
                               TFHD_BASE_IS_MOOF;
constexpr quint32 TRUN_DATA_OFFSET = 0x000001;
constexpr quint32 TRUN_FIRST_FLAGS = 0x000004;
constexpr quint32 TRUN_DURATION = 0x000100;
constexpr quint32 TRUN_SIZE = 0x000200;
constexpr quint32 TRUN_FLAGS = 0x000400;
constexpr quint32 TRUN_CTO = 0x000800;
constexpr quint32 TRUN_KNOWN =
    TRUN_DATA_OFFSET | TRUN_FIRST_FLAGS | TRUN_DURATION | TRUN_SIZE | TRUN_FLAGS | TRUN_CTO;
constexpr quint32 SAMPLE_NON_SYNC = 0x00010000;
constexpr quint32 MOVIE_TIMESCALE = 1000;
constexpr qint64 COPY_BLOCK = 1 << 20;
constexpr qint64 MAX_INDEX_BOX = 64 << 20;  // a moov or moof larger than this is not ours

// Reads big-endian fields from a box's contents; any read past the end marks it failed.
class Cursor {
  public:
    Cursor(const QByteArray& data, qsizetype pos, qsizetype end)
        : data_(data), pos_(pos), end_(end) {}

    bool ok() const { return ok_; }
    qsizetype pos() const { return pos_; }
    bool at_end() const { return pos_ >= end_; }
    quint8 u8() { return take(1) ? static_cast<quint8>(data_[pos_ - 1]) : 0; }
    quint32 u24() {
        return take(3) ? (quint32{u8_at(pos_ - 3)} << 16) | (quint32{u8_at(pos_ - 2)} << 8) |
                             u8_at(pos_ - 1)
                       : 0;
    }
    quint32 u32() { return take(4) ? qFromBigEndian<quint32>(data_.constData() + pos_ - 4) : 0; }
    quint64 u64() { return take(8) ? qFromBigEndian<quint64>(data_.constData() + pos_ - 8) : 0; }
    void skip(qsizetype n) { take(n); }

  private:
    quint8 u8_at(qsizetype at) const { return static_cast<quint8>(data_[at]); }
    bool take(qsizetype n) {
        if (!ok_ || n < 0 || end_ - pos_ < n) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }

    const QByteArray& data_;
    qsizetype pos_;
    qsizetype end_;
    bool ok_ = true;
};

struct MemBox {
    QByteArray type;
    qsizetype start = 0;  // of the contents
    qsizetype end = 0;
};

// The boxes inside [pos, end) of data, one at a time; false at the end or on a broken box.
bool next_box(const QByteArray& data, qsizetype& pos, qsizetype end, MemBox& box) {
    if (end - pos < 8) {
        return false;
    }
    quint64 size = qFromBigEndian<quint32>(data.constData() + pos);
    qsizetype header = 8;
    if (size == 1) {
        if (end - pos < 16) {
            return false;
        }
        size = qFromBigEndian<quint64>(data.constData() + pos + 8);
        header = 16;
    } else if (size == 0) {
        size = static_cast<quint64>(end - pos);
    }
    if (size < static_cast<quint64>(header) || size > static_cast<quint64>(end - pos)) {
        return false;
    }
    box.type = data.mid(pos + 4, 4);
    box.start = pos + header;
    box.end = pos + static_cast<qsizetype>(size);
    pos = box.end;
    return true;
}

struct Sample {
    qint64 dts = 0;
    qint64 offset = 0;  // in the part's file
    quint32 size = 0;
    quint32 duration = 0;
    qint32 cto = 0;  // composition time offset
    bool sync = true;
};

struct Track {
    quint32 id = 0;
    QByteArray handler;
    quint32 timescale = 0;
    QByteArray tkhd, mdhd, hdlr, media_header, dinf, stsd;  // contents, as the part has them
    QByteArray media_header_type;
    qint64 media_time = 0;  // where its single edit starts presenting
    quint32 default_duration = 0;
    quint32 default_size = 0;
    quint32 default_flags = 0;
    std::vector<Sample> samples;
    qint64 next_dts = 0;
};

// A run of one track's samples that lie together in the part's file, in file order.
struct Chunk {
    int track = 0;
    std::size_t first = 0;
    std::size_t count = 0;
};

struct Part {
    QString path;
    std::optional<double> cut_s;
    std::optional<double> audio_in_s;
    std::vector<Track> tracks;
    std::vector<Chunk> chunks;
    qint64 file_size = 0;
};

struct FileBox {
    QByteArray type;
    qint64 start = 0;
    qint64 end = 0;
    bool whole = false;  // it ends within the file
};

bool read_file_box(QFile& file, qint64 pos, qint64 size, FileBox& box) {
    if (size - pos < 8 || !file.seek(pos)) {
        return false;
    }
    const QByteArray header = file.read(16);
    if (header.size() < 8) {
        return false;
    }
    quint64 box_size = qFromBigEndian<quint32>(header.constData());
    qint64 header_size = 8;
    if (box_size == 1) {
        if (header.size() < 16) {
            return false;
        }
        box_size = qFromBigEndian<quint64>(header.constData() + 8);
        header_size = 16;
    } else if (box_size == 0) {
        box_size = static_cast<quint64>(size - pos);
    }
    if (box_size < static_cast<quint64>(header_size)) {
        return false;
    }
    box.type = header.mid(4, 4);
    box.start = pos + header_size;
    box.whole = box_size <= static_cast<quint64>(size - pos);
    box.end = box.whole ? pos + static_cast<qint64>(box_size) : size;
    return true;
}

QString refuse(const Part& part, const QString& why) {
    return QStringLiteral("%1: %2").arg(QFileInfo(part.path).fileName(), why);
}

// The edit list of a track: none, or one edit presenting from a media time at normal rate.
bool read_edits(const QByteArray& data, const MemBox& edts, Track& track) {
    qsizetype pos = edts.start;
    MemBox box;
    while (next_box(data, pos, edts.end, box)) {
        if (box.type != "elst") {
            continue;
        }
        Cursor in(data, box.start, box.end);
        const quint8 version = in.u8();
        in.u24();
        const quint32 count = in.u32();
        if (count == 0) {
            continue;
        }
        if (count != 1) {
            return false;
        }
        if (version == 1) {
            in.u64();
            track.media_time = static_cast<qint64>(in.u64());
        } else {
            in.u32();
            track.media_time = static_cast<qint32>(in.u32());
        }
        const quint32 rate = in.u32();
        if (!in.ok() || track.media_time < 0 || rate != 0x00010000) {
            return false;
        }
    }
    return true;
}

QString read_track(const Part& part, const QByteArray& data, const MemBox& trak, Track& track) {
    qsizetype pos = trak.start;
    MemBox box;
    while (next_box(data, pos, trak.end, box)) {
        if (box.type == "tkhd") {
            track.tkhd = data.mid(box.start, box.end - box.start);
            Cursor in(data, box.start, box.end);
            in.skip(in.u8() == 1 ? 3 + 16 : 3 + 8);
            track.id = in.u32();
        } else if (box.type == "edts") {
            if (!read_edits(data, box, track)) {
                return refuse(part, QStringLiteral("an edit list it does not follow"));
            }
        } else if (box.type == "mdia") {
            qsizetype media_pos = box.start;
            MemBox media;
            while (next_box(data, media_pos, box.end, media)) {
                const QByteArray contents = data.mid(media.start, media.end - media.start);
                if (media.type == "mdhd") {
                    track.mdhd = contents;
                    Cursor in(data, media.start, media.end);
                    in.skip(in.u8() == 1 ? 3 + 16 : 3 + 8);
                    track.timescale = in.u32();
                } else if (media.type == "hdlr") {
                    track.hdlr = contents;
                    track.handler = contents.mid(8, 4);
                } else if (media.type == "minf") {
                    qsizetype info_pos = media.start;
                    MemBox info;
                    while (next_box(data, info_pos, media.end, info)) {
                        const QByteArray inner = data.mid(info.start, info.end - info.start);
                        if (info.type == "dinf") {
                            track.dinf = inner;
                        } else if (info.type == "stbl") {
                            qsizetype table_pos = info.start;
                            MemBox table;
                            while (next_box(data, table_pos, info.end, table)) {
                                if (table.type == "stsd") {
                                    track.stsd = data.mid(table.start, table.end - table.start);
                                } else if (table.type == "stsz" || table.type == "stts") {
                                    Cursor in(data, table.start, table.end);
                                    in.skip(table.type == "stsz" ? 8 : 4);
                                    if (in.u32() != 0) {
                                        return refuse(part,
                                                      QStringLiteral("samples in its movie box"));
                                    }
                                }
                            }
                        } else if (info.type.endsWith("mhd")) {
                            track.media_header = inner;
                            track.media_header_type = info.type;
                        }
                    }
                }
            }
        }
    }
    if (track.id == 0 || track.timescale == 0 || track.handler.size() != 4 ||
        track.stsd.isEmpty() || track.media_header.isEmpty() || track.dinf.isEmpty()) {
        return refuse(part, QStringLiteral("a track it does not read"));
    }
    if (qFromBigEndian<quint32>(track.stsd.constData() + 4) != 1) {
        return refuse(part, QStringLiteral("more than one sample description"));
    }
    return {};
}

QString read_movie(Part& part, const QByteArray& data) {
    qsizetype pos = 0;
    MemBox box;
    bool fragmented = false;
    while (next_box(data, pos, data.size(), box)) {
        if (box.type == "trak") {
            Track track;
            if (QString error = read_track(part, data, box, track); !error.isEmpty()) {
                return error;
            }
            part.tracks.push_back(std::move(track));
        } else if (box.type == "mvex") {
            fragmented = true;
            qsizetype inner_pos = box.start;
            MemBox inner;
            while (next_box(data, inner_pos, box.end, inner)) {
                if (inner.type != "trex") {
                    continue;
                }
                Cursor in(data, inner.start, inner.end);
                in.u32();
                const quint32 id = in.u32();
                in.u32();
                const quint32 duration = in.u32();
                const quint32 size = in.u32();
                const quint32 flags = in.u32();
                for (Track& track : part.tracks) {
                    if (track.id == id && in.ok()) {
                        track.default_duration = duration;
                        track.default_size = size;
                        track.default_flags = flags;
                    }
                }
            }
        }
    }
    if (!fragmented) {
        return refuse(part, QStringLiteral("not a fragmented MP4"));
    }
    if (part.tracks.empty()) {
        return refuse(part, QStringLiteral("no track"));
    }
    return {};
}

// One fragment's samples, added to the tracks only when all of them lie within the file.
QString read_fragment(Part& part, const QByteArray& data, qint64 moof_start, bool& whole) {
    struct Pending {
        int track;
        std::vector<Sample> samples;
    };
    std::vector<Pending> runs;
    std::vector<qint64> next_dts;
    next_dts.reserve(part.tracks.size());
    for (const Track& track : part.tracks) {
        next_dts.push_back(track.next_dts);
    }
    qint64 previous_data_end = moof_start;
    qsizetype pos = 0;
    MemBox traf;
    while (next_box(data, pos, data.size(), traf)) {
        if (traf.type != "traf") {
            continue;
        }
        int track_index = -1;
        quint32 tfhd_flags = 0;
        qint64 base = 0;
        quint32 default_duration = 0;
        quint32 default_size = 0;
        quint32 default_flags = 0;
        bool have_tfhd = false;
        qint64 data_end = -1;
        qsizetype inner_pos = traf.start;
        MemBox box;
        while (next_box(data, inner_pos, traf.end, box)) {
            Cursor in(data, box.start, box.end);
            if (box.type == "tfhd") {
                in.u8();
                tfhd_flags = in.u24();
                const quint32 id = in.u32();
                if ((tfhd_flags & ~TFHD_KNOWN) != 0) {
                    return refuse(part, QStringLiteral("track fragment flags %1")
                                            .arg(tfhd_flags, 6, 16, QLatin1Char('0')));
                }
                for (std::size_t i = 0; i < part.tracks.size(); ++i) {
                    if (part.tracks[i].id == id) {
                        track_index = static_cast<int>(i);
                    }
                }
                if (track_index < 0) {
                    return refuse(part, QStringLiteral("a fragment of an unknown track"));
                }
                const Track& track = part.tracks[static_cast<std::size_t>(track_index)];
                base = (tfhd_flags & TFHD_BASE_DATA_OFFSET) ? static_cast<qint64>(in.u64())
                       : (tfhd_flags & TFHD_BASE_IS_MOOF)   ? moof_start
                                                            : previous_data_end;
                if ((tfhd_flags & TFHD_DESCRIPTION_INDEX) && in.u32() != 1) {
                    return refuse(part, QStringLiteral("another sample description"));
                }
                default_duration =
                    (tfhd_flags & TFHD_DEFAULT_DURATION) ? in.u32() : track.default_duration;
                default_size = (tfhd_flags & TFHD_DEFAULT_SIZE) ? in.u32() : track.default_size;
                default_flags = (tfhd_flags & TFHD_DEFAULT_FLAGS) ? in.u32() : track.default_flags;
                have_tfhd = true;
            } else if (box.type == "tfdt" && have_tfhd) {
                const quint8 version = in.u8();
                in.u24();
                next_dts[static_cast<std::size_t>(track_index)] =
                    version == 1 ? static_cast<qint64>(in.u64()) : qint64{in.u32()};
            } else if (box.type == "trun" && have_tfhd) {
                const quint8 version = in.u8();
                const quint32 flags = in.u24();
                if ((flags & ~TRUN_KNOWN) != 0) {
                    return refuse(
                        part,
                        QStringLiteral("track run flags %1").arg(flags, 6, 16, QLatin1Char('0')));
                }
                const quint32 count = in.u32();
                qint64 offset = data_end < 0 ? base : data_end;
                if (flags & TRUN_DATA_OFFSET) {
                    offset = base + static_cast<qint32>(in.u32());
                }
                const bool first_flags_given = (flags & TRUN_FIRST_FLAGS) != 0;
                const quint32 first_flags = first_flags_given ? in.u32() : 0;
                qint64& dts = next_dts[static_cast<std::size_t>(track_index)];
                Pending run{track_index, {}};
                run.samples.reserve(std::min<quint32>(count, 1 << 16));
                for (quint32 i = 0; i < count && in.ok(); ++i) {
                    Sample sample;
                    sample.duration = (flags & TRUN_DURATION) ? in.u32() : default_duration;
                    sample.size = (flags & TRUN_SIZE) ? in.u32() : default_size;
                    quint32 sample_flags = (flags & TRUN_FLAGS) ? in.u32() : default_flags;
                    if (i == 0 && first_flags_given) {
                        sample_flags = first_flags;
                    }
                    if (flags & TRUN_CTO) {
                        const quint32 cto = in.u32();
                        sample.cto =
                            version == 0 && cto > quint32{std::numeric_limits<qint32>::max()}
                                ? std::numeric_limits<qint32>::max()
                                : static_cast<qint32>(cto);
                    }
                    sample.sync = (sample_flags & SAMPLE_NON_SYNC) == 0;
                    sample.dts = dts;
                    sample.offset = offset;
                    dts += sample.duration;
                    offset += sample.size;
                    if (sample.offset < 0 || offset > part.file_size) {
                        whole = false;
                    }
                    run.samples.push_back(sample);
                }
                if (!in.ok()) {
                    return refuse(part, QStringLiteral("a broken track run"));
                }
                data_end = offset;
                if (!run.samples.empty()) {
                    runs.push_back(std::move(run));
                }
            }
            if (!in.ok()) {
                return refuse(part,
                              QStringLiteral("a broken %1 box").arg(QString::fromLatin1(box.type)));
            }
        }
        if (data_end >= 0) {
            previous_data_end = data_end;
        }
    }
    if (!whole) {
        return {};
    }
    for (Pending& run : runs) {
        Track& track = part.tracks[static_cast<std::size_t>(run.track)];
        // A run whose samples follow one another in the file is one chunk.
        std::size_t first = track.samples.size();
        for (std::size_t i = 0; i < run.samples.size(); ++i) {
            const Sample& sample = run.samples[i];
            const bool follows =
                i > 0 && sample.offset == run.samples[i - 1].offset + run.samples[i - 1].size;
            if (i > 0 && !follows) {
                part.chunks.push_back({run.track, first, track.samples.size() - first});
                first = track.samples.size();
            }
            track.samples.push_back(sample);
        }
        part.chunks.push_back({run.track, first, track.samples.size() - first});
    }
    for (std::size_t i = 0; i < part.tracks.size(); ++i) {
        part.tracks[i].next_dts = next_dts[i];
    }
    return {};
}

QString read_part(Part& part) {
    QFile file(part.path);
    if (!file.open(QIODevice::ReadOnly)) {
        return refuse(part, file.errorString());
    }
    part.file_size = file.size();
    bool have_movie = false;
    FileBox box;
    for (qint64 pos = 0; read_file_box(file, pos, part.file_size, box); pos = box.end) {
        if (box.type != "moov" && box.type != "moof") {
            if (!box.whole) {
                break;
            }
            continue;
        }
        if (!box.whole) {
            break;  // the recorder was stopped while writing it
        }
        if (box.end - box.start > MAX_INDEX_BOX || !file.seek(box.start)) {
            return refuse(part, QStringLiteral("an index box it does not read"));
        }
        const QByteArray data = file.read(box.end - box.start);
        if (data.size() != box.end - box.start) {
            return refuse(part, file.errorString());
        }
        if (box.type == "moov") {
            if (have_movie) {
                return refuse(part, QStringLiteral("two movie boxes"));
            }
            if (QString error = read_movie(part, data); !error.isEmpty()) {
                return error;
            }
            have_movie = true;
        } else {
            if (!have_movie) {
                return refuse(part, QStringLiteral("a fragment before the movie box"));
            }
            bool whole = true;
            if (QString error = read_fragment(part, data, pos, whole); !error.isEmpty()) {
                return error;
            }
            if (!whole) {
                break;  // its data was never all written
            }
        }
    }
    if (!have_movie) {
        return refuse(part, QStringLiteral("no movie box"));
    }
    return {};
}

// Whether a later part's track can follow the first part's in one track.
QString compare_tracks(const Part& first, const Part& part) {
    if (part.tracks.size() != first.tracks.size()) {
        return refuse(part, QStringLiteral("another number of tracks"));
    }
    for (std::size_t i = 0; i < part.tracks.size(); ++i) {
        const Track& a = first.tracks[i];
        const Track& b = part.tracks[i];
        if (a.handler != b.handler || a.timescale != b.timescale) {
            return refuse(part, QStringLiteral("tracks of another kind or time scale"));
        }
        if (a.stsd != b.stsd) {
            return refuse(part, QStringLiteral("another sample description"));
        }
    }
    return {};
}

qint64 pts_of(const Track& track, const Sample& sample) {
    return sample.dts + sample.cto - track.media_time;
}

// The joined track: samples with their place in the clip and the chunks they form.
struct OutSample {
    qint64 dts = 0;
    quint32 size = 0;
    qint32 cto = 0;
    bool sync = true;
    quint32 duration = 0;
};

struct OutChunk {
    int track = 0;
    std::size_t part = 0;
    std::size_t first = 0;  // in the part's track
    std::size_t count = 0;
    qint64 bytes = 0;
};

struct OutTrack {
    std::vector<OutSample> samples;
    std::vector<std::size_t> chunk_sizes;  // samples per chunk, in chunk order
    std::vector<qint64> chunk_offsets;     // relative to the start of the media data
    qint64 duration = 0;                   // in the track's time scale
    qint64 media_time = 0;                 // where its edit starts presenting
    qint64 delay = 0;                      // before it starts, in the track's time scale
};

class Writer {
  public:
    void u8(quint8 v) { data_.append(static_cast<char>(v)); }
    void u16(quint16 v) {
        u8(static_cast<quint8>(v >> 8));
        u8(static_cast<quint8>(v));
    }
    void u32(quint32 v) {
        u16(static_cast<quint16>(v >> 16));
        u16(static_cast<quint16>(v));
    }
    void u64(quint64 v) {
        u32(static_cast<quint32>(v >> 32));
        u32(static_cast<quint32>(v));
    }
    void bytes(const QByteArray& b) { data_.append(b); }
    void box(const char* type, const QByteArray& contents) {
        u32(static_cast<quint32>(contents.size() + 8));
        data_.append(type, 4);
        data_.append(contents);
    }
    const QByteArray& data() const { return data_; }

  private:
    QByteArray data_;
};

// Puts a duration into the contents of a tkhd or mdhd, whose versions place it differently.
QByteArray with_duration(QByteArray contents, qsizetype v0_at, qsizetype v1_at, quint64 value) {
    if (!contents.isEmpty() && contents[0] == 1) {
        if (contents.size() >= v1_at + 8) {
            qToBigEndian<quint64>(value, contents.data() + v1_at);
        }
    } else if (contents.size() >= v0_at + 4) {
        qToBigEndian<quint32>(static_cast<quint32>(std::min<quint64>(value, 0xffffffffU)),
                              contents.data() + v0_at);
    }
    return contents;
}

QByteArray sample_table(const Track& track, const OutTrack& out, qint64 media_base, bool co64) {
    Writer stbl;
    stbl.box("stsd", track.stsd);
    {
        Writer stts;
        std::vector<std::pair<quint32, quint32>> runs;
        for (const OutSample& s : out.samples) {
            if (!runs.empty() && runs.back().second == s.duration) {
                ++runs.back().first;
            } else {
                runs.emplace_back(1, s.duration);
            }
        }
        stts.u32(0);
        stts.u32(static_cast<quint32>(runs.size()));
        for (const auto& [count, duration] : runs) {
            stts.u32(count);
            stts.u32(duration);
        }
        stbl.box("stts", stts.data());
    }
    const bool any_cto = std::any_of(out.samples.begin(), out.samples.end(),
                                     [](const OutSample& s) { return s.cto != 0; });
    if (any_cto) {
        const bool negative = std::any_of(out.samples.begin(), out.samples.end(),
                                          [](const OutSample& s) { return s.cto < 0; });
        Writer ctts;
        std::vector<std::pair<quint32, qint32>> runs;
        for (const OutSample& s : out.samples) {
            if (!runs.empty() && runs.back().second == s.cto) {
                ++runs.back().first;
            } else {
                runs.emplace_back(1, s.cto);
            }
        }
        ctts.u32(negative ? 0x01000000 : 0);
        ctts.u32(static_cast<quint32>(runs.size()));
        for (const auto& [count, cto] : runs) {
            ctts.u32(count);
            ctts.u32(static_cast<quint32>(cto));
        }
        stbl.box("ctts", ctts.data());
    }
    const bool all_sync = std::all_of(out.samples.begin(), out.samples.end(),
                                      [](const OutSample& s) { return s.sync; });
    if (track.handler == "vide" || !all_sync) {
        Writer stss;
        std::vector<quint32> sync;
        for (std::size_t i = 0; i < out.samples.size(); ++i) {
            if (out.samples[i].sync) {
                sync.push_back(static_cast<quint32>(i + 1));
            }
        }
        stss.u32(0);
        stss.u32(static_cast<quint32>(sync.size()));
        for (quint32 index : sync) {
            stss.u32(index);
        }
        stbl.box("stss", stss.data());
    }
    {
        Writer stsc;
        std::vector<std::pair<quint32, quint32>> entries;  // first chunk, samples per chunk
        for (std::size_t i = 0; i < out.chunk_sizes.size(); ++i) {
            const auto count = static_cast<quint32>(out.chunk_sizes[i]);
            if (entries.empty() || entries.back().second != count) {
                entries.emplace_back(static_cast<quint32>(i + 1), count);
            }
        }
        stsc.u32(0);
        stsc.u32(static_cast<quint32>(entries.size()));
        for (const auto& [first, count] : entries) {
            stsc.u32(first);
            stsc.u32(count);
            stsc.u32(1);
        }
        stbl.box("stsc", stsc.data());
    }
    {
        Writer stsz;
        const bool same =
            !out.samples.empty() &&
            std::all_of(out.samples.begin(), out.samples.end(),
                        [&](const OutSample& s) { return s.size == out.samples.front().size; });
        stsz.u32(0);
        stsz.u32(same ? out.samples.front().size : 0);
        stsz.u32(static_cast<quint32>(out.samples.size()));
        if (!same) {
            for (const OutSample& s : out.samples) {
                stsz.u32(s.size);
            }
        }
        stbl.box("stsz", stsz.data());
    }
    {
        Writer stco;
        stco.u32(0);
        stco.u32(static_cast<quint32>(out.chunk_offsets.size()));
        for (qint64 offset : out.chunk_offsets) {
            const auto at = static_cast<quint64>(media_base + offset);
            if (co64) {
                stco.u64(at);
            } else {
                stco.u32(static_cast<quint32>(at));
            }
        }
        stbl.box(co64 ? "co64" : "stco", stco.data());
    }
    return stbl.data();
}

quint64 in_movie_time(qint64 duration, quint32 timescale) {
    return static_cast<quint64>(std::llround(static_cast<double>(std::max<qint64>(duration, 0)) *
                                             MOVIE_TIMESCALE / timescale));
}

QByteArray movie_box(const std::vector<Track>& tracks, const std::vector<OutTrack>& outs,
                     qint64 media_base, bool co64) {
    Writer moov_contents;
    quint64 movie_duration = 0;
    quint32 next_id = 1;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const OutTrack& out = outs[i];
        movie_duration =
            std::max(movie_duration,
                     in_movie_time(out.delay + out.duration - out.media_time, tracks[i].timescale));
        next_id = std::max(next_id, tracks[i].id + 1);
    }
    {
        Writer mvhd;
        mvhd.u32(0);
        mvhd.u32(0);
        mvhd.u32(0);
        mvhd.u32(MOVIE_TIMESCALE);
        mvhd.u32(static_cast<quint32>(std::min<quint64>(movie_duration, 0xffffffffU)));
        mvhd.u32(0x00010000);
        mvhd.u16(0x0100);
        mvhd.u16(0);
        mvhd.u64(0);
        for (quint32 m : {0x00010000U, 0U, 0U, 0U, 0x00010000U, 0U, 0U, 0U, 0x40000000U}) {
            mvhd.u32(m);
        }
        for (int n = 0; n < 6; ++n) {
            mvhd.u32(0);
        }
        mvhd.u32(next_id);
        moov_contents.box("mvhd", mvhd.data());
    }
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& track = tracks[i];
        const OutTrack& out = outs[i];
        const quint64 delay = in_movie_time(out.delay, track.timescale);
        const quint64 shown = in_movie_time(out.duration - out.media_time, track.timescale);
        Writer trak;
        trak.box("tkhd", with_duration(track.tkhd, 20, 28, delay + shown));
        {
            // A track that starts after the others waits in an empty edit, as ffmpeg has it.
            Writer elst;
            elst.u32(0);
            elst.u32(delay > 0 ? 2 : 1);
            if (delay > 0) {
                elst.u32(static_cast<quint32>(std::min<quint64>(delay, 0xffffffffU)));
                elst.u32(0xffffffffU);
                elst.u32(0x00010000);
            }
            elst.u32(static_cast<quint32>(std::min<quint64>(shown, 0xffffffffU)));
            elst.u32(static_cast<quint32>(out.media_time));
            elst.u32(0x00010000);
            Writer edts;
            edts.box("elst", elst.data());
            trak.box("edts", edts.data());
        }
        Writer minf;
        minf.box(track.media_header_type.constData(), track.media_header);
        minf.box("dinf", track.dinf);
        minf.box("stbl", sample_table(track, out, media_base, co64));
        Writer mdia;
        mdia.box("mdhd", with_duration(track.mdhd, 16, 24, static_cast<quint64>(out.duration)));
        mdia.box("hdlr", track.hdlr);
        mdia.box("minf", minf.data());
        trak.box("mdia", mdia.data());
        moov_contents.box("trak", trak.data());
    }
    Writer moov;
    moov.box("moov", moov_contents.data());
    return moov.data();
}

QByteArray file_type_box() {
    Writer ftyp;
    Writer contents;
    contents.bytes(QByteArrayLiteral("isom"));
    contents.u32(0x200);
    contents.bytes(QByteArrayLiteral("isomiso2avc1mp41"));
    ftyp.box("ftyp", contents.data());
    return ftyp.data();
}

bool copy_range(QFile& from, QSaveFile& to, qint64 offset, qint64 size, QByteArray& buffer) {
    if (!from.seek(offset)) {
        return false;
    }
    while (size > 0) {
        const qint64 n = std::min(size, COPY_BLOCK);
        buffer.resize(n);
        if (from.read(buffer.data(), n) != n || to.write(buffer.constData(), n) != n) {
            return false;
        }
        size -= n;
    }
    return true;
}

}  // namespace

QString mp4_join(const QList<Mp4JoinPart>& inputs, const QString& output) {
    if (inputs.isEmpty()) {
        return QStringLiteral("no parts");
    }
    std::vector<Part> parts;
    for (const Mp4JoinPart& input : inputs) {
        Part part;
        part.path = input.path;
        part.cut_s = input.cut_s;
        part.audio_in_s = input.audio_in_s;
        if (QString error = read_part(part); !error.isEmpty()) {
            return error;
        }
        if (!parts.empty()) {
            if (QString error = compare_tracks(parts.front(), part); !error.isEmpty()) {
                return error;
            }
        }
        parts.push_back(std::move(part));
    }
    const std::vector<Track>& tracks = parts.front().tracks;

    // Each part keeps its samples presented before its cut and starts where the one before it
    // ended: its cut, or else the end of its longest track.
    std::vector<OutTrack> outs(tracks.size());
    std::vector<OutChunk> chunks;
    double part_offset_s = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        Part& part = parts[p];
        std::optional<double> start_s;
        double end_s = 0;
        // Each track's samples [begin, kept) are the part's; in_s is where the track's own
        // timeline meets the part's first picture.
        std::vector<std::size_t> begin(part.tracks.size());
        std::vector<std::size_t> kept(part.tracks.size());
        std::vector<double> in_s(part.tracks.size());
        for (std::size_t t = 0; t < part.tracks.size(); ++t) {
            const Track& track = part.tracks[t];
            const double scale = track.timescale;
            in_s[t] = track.handler == "soun" ? std::max(part.audio_in_s.value_or(0), 0.0) : 0.0;
            const auto in = static_cast<qint64>(std::ceil(in_s[t] * scale - 1e-6));
            std::size_t b = 0;
            while (in > 0 && b < track.samples.size() && pts_of(track, track.samples[b]) < in) {
                ++b;
            }
            std::size_t n = b;
            if (part.cut_s) {
                const auto cut =
                    static_cast<qint64>(std::ceil((*part.cut_s + in_s[t]) * scale - 1e-6));
                while (n < track.samples.size() && pts_of(track, track.samples[n]) < cut) {
                    ++n;
                }
            } else {
                n = track.samples.size();
            }
            begin[t] = b;
            kept[t] = n;
            if (n == b) {
                continue;
            }
            qint64 first = pts_of(track, track.samples[b]);
            for (std::size_t i = b + 1; i < n && i < b + 16; ++i) {
                first = std::min(first, pts_of(track, track.samples[i]));
            }
            const Sample& last = track.samples[n - 1];
            start_s = std::min(start_s.value_or(first / scale - in_s[t]), first / scale - in_s[t]);
            end_s =
                std::max(end_s, (last.dts + last.duration - track.media_time) / scale - in_s[t]);
        }
        const double part_start_s = start_s.value_or(0);
        for (std::size_t t = 0; t < part.tracks.size(); ++t) {
            const Track& track = part.tracks[t];
            OutTrack& out = outs[t];
            // Where this part's media time lands on the clip's: the first part's edit stays in
            // the clip, the others' are taken out of their timestamps; the sound moves back by
            // its in point.
            const qint64 shift =
                std::llround((part_offset_s - part_start_s - in_s[t]) * track.timescale) -
                track.media_time + tracks[t].media_time;
            for (std::size_t i = begin[t]; i < kept[t]; ++i) {
                const Sample& s = track.samples[i];
                const qint64 dts = s.dts + shift;
                if (!out.samples.empty()) {
                    OutSample& previous = out.samples.back();
                    if (dts <= previous.dts) {
                        return refuse(part, QStringLiteral("timestamps that go back"));
                    }
                    previous.duration =
                        static_cast<quint32>(std::min<qint64>(dts - previous.dts, 0xffffffffU));
                }
                out.samples.push_back({dts, s.size, s.cto, s.sync, s.duration});
            }
        }
        for (const Chunk& chunk : part.chunks) {
            const auto t = static_cast<std::size_t>(chunk.track);
            const std::size_t first = std::max(chunk.first, begin[t]);
            const std::size_t end = std::min(chunk.first + chunk.count, kept[t]);
            if (first >= end) {
                continue;
            }
            qint64 bytes = 0;
            for (std::size_t i = first; i < end; ++i) {
                bytes += part.tracks[t].samples[i].size;
            }
            chunks.push_back({chunk.track, p, first, end - first, bytes});
        }
        const double length_s = part.cut_s ? *part.cut_s - part_start_s : end_s - part_start_s;
        part_offset_s += std::max(length_s, 0.0);
    }
    qint64 media_size = 0;
    for (const OutChunk& chunk : chunks) {
        OutTrack& out = outs[static_cast<std::size_t>(chunk.track)];
        out.chunk_sizes.push_back(chunk.count);
        out.chunk_offsets.push_back(media_size);
        media_size += chunk.bytes;
    }
    bool any_sample = false;
    for (std::size_t t = 0; t < outs.size(); ++t) {
        OutTrack& out = outs[t];
        out.media_time = tracks[t].media_time;
        if (out.samples.empty()) {
            continue;
        }
        any_sample = true;
        // The clip's media time starts at each track's first sample; a track that starts later
        // than the clip is delayed by an edit, one whose first sample comes earlier presents
        // from later in its media.
        const qint64 first = out.samples.front().dts;
        for (OutSample& sample : out.samples) {
            sample.dts -= first;
        }
        out.duration = out.samples.back().dts + out.samples.back().duration;
        if (first > 0) {
            out.delay = first;
        } else {
            out.media_time -= first;
        }
    }
    if (!any_sample) {
        return QStringLiteral("no whole fragment in any part");
    }

    const QByteArray ftyp = file_type_box();
    const bool large = media_size + 8 > 0xffffffffLL;
    const qint64 mdat_header = large ? 16 : 8;
    bool co64 = false;
    qint64 moov_size = movie_box(tracks, outs, 0, co64).size();
    if (ftyp.size() + moov_size + mdat_header + media_size > 0xffffffffLL) {
        co64 = true;
        moov_size = movie_box(tracks, outs, 0, co64).size();
    }
    const qint64 media_base = ftyp.size() + moov_size + mdat_header;
    const QByteArray moov = movie_box(tracks, outs, media_base, co64);

    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly)) {
        return QStringLiteral("%1: %2").arg(output, file.errorString());
    }
    Writer head;
    head.bytes(ftyp);
    head.bytes(moov);
    if (large) {
        head.u32(1);
        head.bytes(QByteArrayLiteral("mdat"));
        head.u64(static_cast<quint64>(media_size + 16));
    } else {
        head.u32(static_cast<quint32>(media_size + 8));
        head.bytes(QByteArrayLiteral("mdat"));
    }
    if (file.write(head.data()) != head.data().size()) {
        return QStringLiteral("%1: %2").arg(output, file.errorString());
    }
    QByteArray buffer;
    std::size_t open_part = parts.size();
    QFile source;
    for (const OutChunk& chunk : chunks) {
        const Part& part = parts[chunk.part];
        if (chunk.part != open_part) {
            source.close();
            source.setFileName(part.path);
            if (!source.open(QIODevice::ReadOnly)) {
                return refuse(part, source.errorString());
            }
            open_part = chunk.part;
        }
        const std::vector<Sample>& samples =
            part.tracks[static_cast<std::size_t>(chunk.track)].samples;
        // Samples that follow one another in the part are copied as one range.
        qint64 from = samples[chunk.first].offset;
        qint64 size = 0;
        for (std::size_t i = chunk.first; i < chunk.first + chunk.count; ++i) {
            if (samples[i].offset != from + size) {
                if (!copy_range(source, file, from, size, buffer)) {
                    return QStringLiteral("%1: %2").arg(output, file.errorString());
                }
                from = samples[i].offset;
                size = 0;
            }
            size += samples[i].size;
        }
        if (!copy_range(source, file, from, size, buffer)) {
            return QStringLiteral("%1: %2").arg(output, file.errorString());
        }
    }
    if (!file.commit()) {
        return QStringLiteral("%1: %2").arg(output, file.errorString());
    }
    return {};
}

}  // namespace brimsnap
