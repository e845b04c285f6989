#include "recording/clip_parts.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace brimsnap {

namespace {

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

PartsJournal parse_journal(const QByteArray& text) {
    PartsJournal journal;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("clip "))) {
            journal.clip = line.mid(5);
        } else if (line.startsWith(QLatin1String("part "))) {
            journal.parts.append({line.mid(5), std::nullopt, std::nullopt});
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
        }
    }
    // Names come from this program, but a journal is a file anyone may edit: nothing in it may
    // reach outside the parts folder.
    QList<ClipPart> safe;
    for (const ClipPart& part : journal.parts) {
        if (!part.file.isEmpty() && !part.file.contains(QLatin1Char('/')) &&
            !part.file.contains(QLatin1Char('\\')) && !part.file.startsWith(QLatin1Char('.'))) {
            safe.append(part);
        }
    }
    journal.parts = safe;
    if (journal.clip.contains(QLatin1Char('/')) || journal.clip.contains(QLatin1Char('\\'))) {
        journal.clip.clear();
    }
    return journal;
}

QString concat_list(const QList<ClipPart>& parts) {
    QString list = QStringLiteral("ffconcat version 1.0\n");
    for (const ClipPart& part : parts) {
        list += quoted_file(part.file);
        if (part.cut_s) {
            list += QStringLiteral("outpoint %1\n").arg(*part.cut_s, 0, 'f', 6);
        }
    }
    return list;
}

bool joins_audio_apart(const QList<ClipPart>& parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [](const ClipPart& part) { return part.audio_in_s.has_value(); });
}

QString audio_file_name(const QString& part_file) {
    return QStringLiteral("audio-") + QFileInfo(part_file).completeBaseName() +
           QStringLiteral(".m4a");
}

QStringList audio_copy_command(const QString& ffmpeg, const QString& part_path,
                               const QString& audio_path) {
    return {ffmpeg,
            QStringLiteral("-y"),
            QStringLiteral("-hide_banner"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-i"),
            QFileInfo(part_path).absoluteFilePath(),
            QStringLiteral("-map"),
            QStringLiteral("0:a"),
            QStringLiteral("-c"),
            QStringLiteral("copy"),
            QStringLiteral("-f"),
            QStringLiteral("mp4"),
            QFileInfo(audio_path).absoluteFilePath()};
}

QString audio_concat_list(const QList<ClipPart>& parts) {
    QString list = QStringLiteral("ffconcat version 1.0\n");
    for (const ClipPart& part : parts) {
        if (!part.audio_in_s) {
            continue;
        }
        list += quoted_file(audio_file_name(part.file));
        list += QStringLiteral("inpoint %1\n").arg(*part.audio_in_s, 0, 'f', 6);
        if (part.cut_s) {
            list += QStringLiteral("outpoint %1\n").arg(*part.cut_s + *part.audio_in_s, 0, 'f', 6);
        }
    }
    return list;
}

QStringList join_command(const QString& ffmpeg, const QString& list_path, const QString& output,
                         const QString& audio_list_path) {
    const QStringList concat{QStringLiteral("-f"), QStringLiteral("concat"),
                             QStringLiteral("-safe"), QStringLiteral("0"), QStringLiteral("-i")};
    QStringList args{ffmpeg, QStringLiteral("-y"), QStringLiteral("-hide_banner"),
                     QStringLiteral("-nostdin")};
    args << concat << QFileInfo(list_path).absoluteFilePath();
    if (audio_list_path.isEmpty()) {
        args << QStringLiteral("-map") << QStringLiteral("0");
    } else {
        args << concat << QFileInfo(audio_list_path).absoluteFilePath() << QStringLiteral("-map")
             << QStringLiteral("0:v") << QStringLiteral("-map") << QStringLiteral("1:a");
    }
    args << QStringLiteral("-c") << QStringLiteral("copy") << QStringLiteral("-movflags")
         << QStringLiteral("+faststart") << QStringLiteral("-f") << QStringLiteral("mp4")
         << QFileInfo(output).absoluteFilePath();
    return args;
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
