#include "recording/clip_parts.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace brimsnap {

namespace {

// The frame rates a journal's rate line may name.
constexpr int MIN_FRAME_RATE = 1;
constexpr int MAX_FRAME_RATE = 240;
// A picture that ends within this of the cut is kept: the grabber's timestamps jitter.
constexpr double CUT_SLACK_S = 0.001;
// Less sound than this after a part's in point is not worth a cut of its own: about two AAC
// frames, under which a stream copy from the in point may keep no packet at all, and the
// concat demuxer refuses a file with an empty track.
constexpr double MIN_SOUND_S = 0.05;

struct TimedLine {
    double seconds = 0.0;
    QString part;
};

// "<key><seconds> <part name>", seconds not negative.
std::optional<TimedLine> timed_line(const QString& line, QLatin1String key) {
    if (!line.startsWith(key)) {
        return std::nullopt;
    }
    const qsizetype from = key.size();
    const qsizetype space = line.indexOf(QLatin1Char(' '), from);
    if (space < 0) {
        return std::nullopt;
    }
    bool ok = false;
    const double seconds = line.mid(from, space - from).toDouble(&ok);
    if (!ok || seconds < 0.0) {
        return std::nullopt;
    }
    return TimedLine{seconds, line.mid(space + 1)};
}

QString seconds_text(double seconds) {
    return QString::number(seconds, 'f', 6);
}

QString picture_cut_file(const ClipPart& part) {
    return QStringLiteral("video-") + QFileInfo(part.file).completeBaseName() +
           QStringLiteral(".mp4");
}

QString quoted_file(QString name) {
    name.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QStringLiteral("file '%1'\n").arg(name);
}

}  // namespace

QString parts_folder(const QString& clip_path) {
    const QFileInfo clip(clip_path);
    return clip.dir().filePath(QLatin1Char('.') + clip.completeBaseName() +
                               QLatin1String(PARTS_SUFFIX));
}

QString part_file_name(int index) {
    return QStringLiteral("part-%1.mp4").arg(index, 3, 10, QLatin1Char('0'));
}

QByteArray journal_clip_line(const QString& clip_name) {
    return "clip " + clip_name.toUtf8() + '\n';
}

QByteArray journal_part_line(const QString& part_name) {
    return "part " + part_name.toUtf8() + '\n';
}

QByteArray journal_cut_line(const QString& part_name, double cut_s) {
    return "cut " + QByteArray::number(cut_s, 'f', 6) + ' ' + part_name.toUtf8() + '\n';
}

QByteArray journal_audio_in_line(const QString& part_name, double audio_in_s) {
    return "audio-in " + QByteArray::number(audio_in_s, 'f', 6) + ' ' + part_name.toUtf8() + '\n';
}

QByteArray journal_rate_line(int frame_rate) {
    return "rate " + QByteArray::number(frame_rate) + '\n';
}

QByteArray journal_held_line(const QString& part_name) {
    return "held " + part_name.toUtf8() + '\n';
}

QByteArray journal_in_line(const QString& part_name, double in_s) {
    return "in " + QByteArray::number(in_s, 'f', 6) + ' ' + part_name.toUtf8() + '\n';
}

PartsJournal parse_journal(const QByteArray& text) {
    PartsJournal journal;
    std::optional<double> frame_s;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("clip "))) {
            journal.clip = line.mid(5);
        } else if (line.startsWith(QLatin1String("rate "))) {
            bool ok = false;
            const int rate = line.mid(5).toInt(&ok);
            if (ok && rate >= MIN_FRAME_RATE && rate <= MAX_FRAME_RATE) {
                frame_s = 1.0 / rate;
            }
        } else if (line.startsWith(QLatin1String("held "))) {
            journal.held.append(line.mid(5));
        } else if (line.startsWith(QLatin1String("part "))) {
            ClipPart part;
            part.file = line.mid(5);
            journal.parts.append(part);
        } else if (const std::optional<TimedLine> cut = timed_line(line, QLatin1String("cut "))) {
            for (ClipPart& part : journal.parts) {
                if (part.file == cut->part) {
                    part.cut_s = cut->seconds;
                }
            }
        } else if (const std::optional<TimedLine> in =
                       timed_line(line, QLatin1String("audio-in "))) {
            for (ClipPart& part : journal.parts) {
                if (part.file == in->part) {
                    part.audio_in_s = in->seconds;
                }
            }
        } else if (const std::optional<TimedLine> from = timed_line(line, QLatin1String("in "))) {
            for (ClipPart& part : journal.parts) {
                if (part.file == from->part) {
                    part.in_s = from->seconds;
                }
            }
        }
    }
    // Names come from this program, but a journal is a file anyone may edit: nothing in it may
    // reach outside the parts folder.
    const auto plain = [](const QString& name) {
        return !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
               !name.contains(QLatin1Char('\\')) && !name.startsWith(QLatin1Char('.'));
    };
    QList<ClipPart> safe;
    for (ClipPart part : journal.parts) {
        part.frame_s = frame_s;
        if (plain(part.file)) {
            safe.append(part);
        }
    }
    journal.parts = safe;
    QStringList held;
    for (const QString& name : std::as_const(journal.held)) {
        const bool named_part =
            std::any_of(safe.cbegin(), safe.cend(),
                        [&name](const ClipPart& part) { return part.file == name; });
        if (plain(name) && !named_part) {
            held.append(name);
        }
    }
    journal.held = held;
    if (journal.clip.contains(QLatin1Char('/')) || journal.clip.contains(QLatin1Char('\\'))) {
        journal.clip.clear();
    }
    return journal;
}

QString part_source(const QString& parts_dir, const ClipPart& part) {
    if (!part.whole_bytes) {
        return parts_dir.isEmpty()
                   ? part.file
                   : QFileInfo(QDir(parts_dir).filePath(part.file)).absoluteFilePath();
    }
    // ffmpeg would read the whole pictures of a fragment cut short but not its sound, which
    // follows them in the file.
    return QStringLiteral("subfile,,start,0,end,%1,,:%2")
        .arg(*part.whole_bytes)
        .arg(QFileInfo(QDir(parts_dir).filePath(part.file)).absoluteFilePath());
}

std::optional<double> part_length(const ClipPart& part) {
    if (!part.cut_s) {
        return std::nullopt;
    }
    return std::max(0.0, *part.cut_s - part.in_s.value_or(0.0));
}

double picture_cut_from_s(const ClipPart& part) {
    return std::max(0.0, part.in_s.value_or(0.0) - part.frame_s.value_or(0.0) / 2.0);
}

QString concat_list(const QList<ClipPart>& parts, const QString& parts_dir) {
    QString list = QStringLiteral("ffconcat version 1.0\n");
    for (const ClipPart& part : parts) {
        // Where the part's in point lies on the timeline of what the list names.
        double in_s = 0.0;
        if (part.in_s) {
            // Its cut pictures start a little after where the cut began, at their first key
            // frame: the in point keeps that offset, where the concat demuxer would move it to 0.
            in_s = *part.in_s - picture_cut_from_s(part);
            list += quoted_file(picture_cut_file(part)) +
                    QStringLiteral("inpoint %1\n").arg(seconds_text(in_s));
        } else {
            list += quoted_file(part.whole_bytes ? part_source(parts_dir, part) : part.file);
        }
        const std::optional<double> length = part_length(part);
        if (length && part.frame_s) {
            // The concat demuxer keeps the packets before the outpoint and starts the next part
            // at the duration: the last picture kept ends by the cut.
            list +=
                QStringLiteral("outpoint %1\nduration %2\n")
                    .arg(seconds_text(in_s + std::max(0.0, *length - *part.frame_s + CUT_SLACK_S)),
                         seconds_text(*length));
        } else if (length) {
            list += QStringLiteral("outpoint %1\n").arg(seconds_text(in_s + *length));
        }
    }
    return list;
}

namespace {

// The cut sound of part at, with the lengths of the soundless parts up to the next part with
// sound: known only when each of them is cut.
std::optional<double> sound_span(const QList<ClipPart>& parts, const QList<bool>& with_sound,
                                 qsizetype at) {
    std::optional<double> span = part_length(parts.at(at));
    qsizetype next = at + 1;
    while (next < parts.size() && !with_sound.value(next)) {
        ++next;
    }
    if (next == parts.size()) {
        return span;  // nothing with sound follows: the silent parts at the end need no room
    }
    for (qsizetype i = at + 1; i < next && span; ++i) {
        const std::optional<double> length = part_length(parts.at(i));
        span = length ? std::optional<double>(*span + *length) : std::nullopt;
    }
    return span;
}

}  // namespace

namespace {

// The sound a part has after its in point; none when that is not known.
std::optional<double> sound_after_in(const ClipPart& part) {
    if (!part.sound_s) {
        return std::nullopt;
    }
    return *part.sound_s - part.audio_in_s.value_or(0.0) - part.in_s.value_or(0.0);
}

}  // namespace

JoinPlan join_plan(const QList<ClipPart>& all_parts, const QList<bool>& all_with_sound,
                   const QString& parts_dir) {
    JoinPlan plan;
    // A part cut at its start (paused or stopped before its first frame came) holds nothing
    // for the clip beside other parts, and an empty stretch in a concat list fails the join.
    // Alone it is joined whole: what its late encoder wrote is all there is.
    const auto empty = [](const ClipPart& part) { return part_length(part).value_or(1.0) <= 0.0; };
    const bool any_kept = std::any_of(all_parts.cbegin(), all_parts.cend(),
                                      [&](const ClipPart& part) { return !empty(part); });
    QList<ClipPart> parts;
    QList<bool> parts_with_sound;
    for (qsizetype i = 0; i < all_parts.size(); ++i) {
        ClipPart part = all_parts.at(i);
        if (any_kept && empty(part)) {
            continue;
        }
        if (!any_kept) {
            part.cut_s.reset();
        }
        const std::optional<double> sound = sound_after_in(part);
        parts_with_sound.append(all_with_sound.value(i) && (!sound || *sound >= MIN_SOUND_S));
        parts.append(part);
        if (!any_kept) {
            break;
        }
    }
    plan.parts = parts;
    plan.picture_list = concat_list(parts, parts_dir);
    bool before_sound = true;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const ClipPart& part = parts.at(i);
        if (part.in_s) {
            plan.pictures.append({part, picture_cut_file(part)});
        }
        if (!parts_with_sound.value(i)) {
            if (before_sound) {
                plan.sound_delay_s += part_length(part).value_or(0.0);
            }
            continue;
        }
        before_sound = false;
        // Without a noted in point the sound is taken as it is, on the picture's timeline; a
        // held part's sound starts at its resume instant on the sound's own timeline.
        plan.sounds.append({part,
                            QStringLiteral("audio-") + QFileInfo(part.file).completeBaseName() +
                                QStringLiteral(".m4a"),
                            part.audio_in_s.value_or(0.0) + part.in_s.value_or(0.0),
                            part_length(part), sound_span(parts, parts_with_sound, i)});
    }
    if (plan.sounds.isEmpty()) {
        plan.sound_delay_s = 0.0;
        return plan;
    }
    plan.sound_list = QStringLiteral("ffconcat version 1.0\n");
    for (const SoundCut& sound : plan.sounds) {
        plan.sound_list += quoted_file(sound.file);
        // A cut sound file starts at its in point, a little after 0 when no packet starts there:
        // in point 0 keeps that offset, where the concat demuxer would move it to 0.
        plan.sound_list += QStringLiteral("inpoint %1\n").arg(seconds_text(0.0));
        if (sound.span_s) {
            plan.sound_list += QStringLiteral("outpoint %1\n").arg(seconds_text(*sound.span_s));
        }
    }
    return plan;
}

QStringList sound_cut_command(const QString& ffmpeg, const QString& parts_dir,
                              const QList<SoundCut>& sounds, const QList<PictureCut>& pictures) {
    const QDir folder(parts_dir);
    QStringList args{ffmpeg, QStringLiteral("-y"), QStringLiteral("-hide_banner"),
                     QStringLiteral("-nostdin"), QStringLiteral("-copyts")};
    for (const SoundCut& sound : sounds) {
        args << QStringLiteral("-fflags") << QStringLiteral("+discardcorrupt")
             << QStringLiteral("-i") << part_source(parts_dir, sound.part);
    }
    for (const PictureCut& picture : pictures) {
        args << QStringLiteral("-fflags") << QStringLiteral("+discardcorrupt")
             << QStringLiteral("-i") << part_source(parts_dir, picture.part);
    }
    for (qsizetype i = 0; i < sounds.size(); ++i) {
        const SoundCut& sound = sounds.at(i);
        args << QStringLiteral("-map") << QStringLiteral("%1:a").arg(i) << QStringLiteral("-c")
             << QStringLiteral("copy") << QStringLiteral("-ss") << seconds_text(sound.in_s);
        if (sound.length_s) {
            args << QStringLiteral("-t") << seconds_text(*sound.length_s);
        }
        args << QStringLiteral("-f") << QStringLiteral("mp4")
             << QFileInfo(folder.filePath(sound.file)).absoluteFilePath();
    }
    // Stream copy from an output's start time begins at the first key frame after it, which the
    // recorder forces on the first frame grabbed after a hold (see picture_cut_from_s).
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const PictureCut& picture = pictures.at(i);
        const double from_s = picture_cut_from_s(picture.part);
        args << QStringLiteral("-map") << QStringLiteral("%1:v").arg(sounds.size() + i)
             << QStringLiteral("-c") << QStringLiteral("copy") << QStringLiteral("-ss")
             << seconds_text(from_s) << QStringLiteral("-f") << QStringLiteral("mp4")
             << QFileInfo(folder.filePath(picture.file)).absoluteFilePath();
    }
    return args;
}

QStringList join_command(const QString& ffmpeg, const QString& list_path, const QString& output,
                         const QString& sound_list_path, double sound_delay_s, qint64 index_room) {
    // A list may name a part cut short by its bytes (part_source), which the concat demuxer
    // opens only when told it may.
    const QStringList concat{QStringLiteral("-fflags"),
                             QStringLiteral("+discardcorrupt"),
                             QStringLiteral("-protocol_whitelist"),
                             QStringLiteral("file,subfile"),
                             QStringLiteral("-f"),
                             QStringLiteral("concat"),
                             QStringLiteral("-safe"),
                             QStringLiteral("0")};
    // The sound keeps the offset it was cut with, which a new timeline per input would drop.
    QStringList args{ffmpeg, QStringLiteral("-y"), QStringLiteral("-hide_banner"),
                     QStringLiteral("-nostdin"), QStringLiteral("-copyts")};
    args << concat << QStringLiteral("-i") << QFileInfo(list_path).absoluteFilePath();
    if (sound_list_path.isEmpty()) {
        args << QStringLiteral("-map") << QStringLiteral("0");
    } else {
        if (sound_delay_s > 0.0) {
            args << QStringLiteral("-itsoffset") << seconds_text(sound_delay_s);
        }
        args << concat << QStringLiteral("-i") << QFileInfo(sound_list_path).absoluteFilePath()
             << QStringLiteral("-map") << QStringLiteral("0:v") << QStringLiteral("-map")
             << QStringLiteral("1:a");
    }
    args << QStringLiteral("-c") << QStringLiteral("copy");
    if (index_room > 0) {
        args << QStringLiteral("-moov_size") << QString::number(index_room);
    } else {
        args << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    }
    args << QStringLiteral("-f") << QStringLiteral("mp4") << QFileInfo(output).absoluteFilePath();
    return args;
}

qint64 join_index_room(qint64 samples) {
    // ffmpeg writes 11-13 bytes a sample for a recording's two tracks (sizes, times, chunks);
    // what is left over stays in the file as a free box.
    constexpr qint64 BYTES_PER_SAMPLE = 36;
    constexpr qint64 HEADERS = qint64{8} * 1024;
    return samples > 0 ? samples * BYTES_PER_SAMPLE + HEADERS : 0;
}

bool index_room_too_small(const QString& ffmpeg_output) {
    return ffmpeg_output.contains(QLatin1String("reserved_moov_size is too small"));
}

std::optional<double> input_start(const QString& ffmpeg_output, const QString& format) {
    // The input's block runs from its "Input #N, format, from" line to the next input's.
    const QRegularExpression START(
        QStringLiteral("Input #\\d+, %1, from[^\\n]*\\n(?:(?!Input #)[^\\n]*\\n)*?\\s*"
                       "Duration: [^\\n]*start: (-?[0-9.]+)")
            .arg(QRegularExpression::escape(format)));
    const QRegularExpressionMatch match = START.match(ffmpeg_output);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double start = match.captured(1).toDouble(&ok);
    return ok ? std::optional<double>(start) : std::nullopt;
}

bool has_encoded_frame(const QByteArray& ffmpeg_output) {
    static const QRegularExpression FRAME(QStringLiteral("(?:^|[\\r\\n])frame=\\s*[1-9]"));
    return FRAME.match(QString::fromLatin1(ffmpeg_output)).hasMatch();
}

std::optional<double> progress_time_s(const QByteArray& ffmpeg_output) {
    // The blank after it marks the line as complete: output read mid-line ends in a cut number.
    static const QRegularExpression TIME(
        QStringLiteral("time=(\\d+):(\\d\\d):(\\d\\d(?:\\.\\d+)?)\\s"));
    std::optional<double> last;
    for (auto it = TIME.globalMatch(QString::fromLatin1(ffmpeg_output)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        last = match.captured(1).toDouble() * 3600.0 + match.captured(2).toDouble() * 60.0 +
               match.captured(3).toDouble();
    }
    return last;
}

bool is_audio_input_error(const QString& line, const QString& device) {
    if (device.isEmpty()) {
        return false;
    }
    const QString trimmed = line.trimmed();
    // dshow names its input "audio=NAME" on the command line.
    for (const QString& name : {device, QStringLiteral("audio=") + device}) {
        if (trimmed.startsWith(name + QLatin1String(": "))) {
            return true;
        }
    }
    return false;
}

}  // namespace brimsnap
