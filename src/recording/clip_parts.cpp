#include "recording/clip_parts.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace brimsnap {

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

PartsJournal parse_journal(const QByteArray& text) {
    PartsJournal journal;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("clip "))) {
            journal.clip = line.mid(5);
        } else if (line.startsWith(QLatin1String("part "))) {
            journal.parts.append({line.mid(5), std::nullopt});
        } else if (line.startsWith(QLatin1String("cut "))) {
            const qsizetype space = line.indexOf(QLatin1Char(' '), 4);
            bool ok = false;
            const double cut = line.mid(4, space - 4).toDouble(&ok);
            const QString name = space < 0 ? QString() : line.mid(space + 1);
            for (ClipPart& part : journal.parts) {
                if (ok && cut >= 0.0 && part.file == name) {
                    part.cut_s = cut;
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
        QString name = part.file;
        name.replace(QLatin1Char('\''), QLatin1String("'\\''"));
        list += QStringLiteral("file '%1'\n").arg(name);
        if (part.cut_s) {
            list += QStringLiteral("outpoint %1\n").arg(*part.cut_s, 0, 'f', 6);
        }
    }
    return list;
}

QStringList join_command(const QString& ffmpeg, const QString& list_path, const QString& output) {
    return {ffmpeg,
            QStringLiteral("-y"),
            QStringLiteral("-hide_banner"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-f"),
            QStringLiteral("concat"),
            QStringLiteral("-safe"),
            QStringLiteral("0"),
            QStringLiteral("-i"),
            QFileInfo(list_path).absoluteFilePath(),
            QStringLiteral("-map"),
            QStringLiteral("0"),
            QStringLiteral("-c"),
            QStringLiteral("copy"),
            QStringLiteral("-movflags"),
            QStringLiteral("+faststart"),
            QStringLiteral("-f"),
            QStringLiteral("mp4"),
            QFileInfo(output).absoluteFilePath()};
}

std::optional<double> first_input_start(const QString& ffmpeg_output) {
    static const QRegularExpression START(QStringLiteral(
        "Input #0,[^\\n]*\\n(?:[^\\n]*\\n)*?\\s*Duration: [^\\n]*start: (-?[0-9.]+)"));
    const QRegularExpressionMatch match = START.match(ffmpeg_output);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double start = match.captured(1).toDouble(&ok);
    return ok ? std::optional<double>(start) : std::nullopt;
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
