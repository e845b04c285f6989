#include "tooling/ffmpeg_errors.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <array>

namespace brimsnap {

namespace {

// ffmpeg's reasons, most telling first: a full disk also fails the trailer and closing the
// file, and every failed conversion ends with "Conversion failed!".
constexpr std::array<const char*, 9> CAUSES{
    "No space left on device",
    "Disk quota exceeded",
    "Read-only file system",
    "Permission denied",
    "Invalid data found when processing input",
    "matches no streams",
    "Unrecognized option",
    "No such file or directory",
    "Error opening output",
};
constexpr char LAST_RESORT[] = "Conversion failed!";
constexpr qsizetype ELIDED_HEAD_CHARS = 80;

// Lines that say what ffmpeg is and does, never why it failed: the banner and build
// configuration, stream listings and their "key : value" metadata (indented, or aligned with
// spaces before the colon), progress, and libx264's closing statistics. raw is the line as
// printed, line the same trimmed.
bool is_noise(const QString& raw, const QString& line) {
    static const QRegularExpression metadata(QStringLiteral("^\\s+[\\w.-]+\\s*: "));
    static const QRegularExpression noise(QStringLiteral(
        "^(?:ff(?:mpeg|probe) version |built with |configuration: "
        "|lib\\w+\\s+\\d+\\.\\s*\\d+\\.\\s*\\d+ / "
        "|(?:Input|Output) #\\d+, |Stream #\\d+:\\d+|Stream mapping:|\\S+ -> Stream #\\d+:\\d+"
        "|Press \\[q\\] to stop"
        "|Duration: |Metadata:|Side data:|Chapters?(?: #|:)|cpb: |[\\w.-]+\\s+: "
        "|Guessed Channel Layout "
        "|frame=\\s*\\d|size=\\s*\\d|video:\\d+kB audio:|Last message repeated \\d+ times"
        "|Exiting normally, received signal"
        "|\\[Parsed_palettegen_\\d+ @ [^\\]]+\\] \\d+\\(\\+\\d+\\) colors generated"
        "|\\[libx264 @ [^\\]]+\\] (?:frame [IPB]:|mb [IPB] |8x8 transform|coded y,"
        "|i(?:16|8|4|8c) |Weighted P-Frames|kb/s:|consecutive B-frames|ref [PB] |using SAR"
        "|using cpu capabilities|profile |264 - core))"));
    return metadata.match(raw).hasMatch() || noise.match(line).hasMatch();
}

QString elided(const QString& line) {
    if (line.size() <= FAILURE_LINE_CHARS) {
        return line;
    }
    const qsizetype tail = FAILURE_LINE_CHARS - ELIDED_HEAD_CHARS - 1;
    return line.left(ELIDED_HEAD_CHARS) + QChar(0x2026) + line.right(tail);
}

qsizetype first_containing(const QStringList& lines, const char* text) {
    const QLatin1String needle(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains(needle, Qt::CaseInsensitive)) {
            return i;
        }
    }
    return -1;
}

}  // namespace

FfmpegFailure summarize_ffmpeg_output(const QString& stderr_text) {
    static const QRegularExpression line_break(QStringLiteral("[\r\n]+"));
    QStringList all;
    QStringList telling;  // the lines that are not noise, in order
    for (const QString& raw : stderr_text.split(line_break)) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        all << line;
        if (!is_noise(raw, line)) {
            telling << line;
        }
    }
    if (all.isEmpty()) {
        return {};
    }

    qsizetype cause = -1;
    for (const char* text : CAUSES) {
        cause = first_containing(telling, text);
        if (cause >= 0) {
            break;
        }
    }
    if (cause < 0) {
        cause = first_containing(telling, LAST_RESORT);
    }
    if (cause < 0 && !telling.isEmpty()) {
        cause = telling.size() - 1;
    }
    FfmpegFailure failure;
    if (cause < 0) {
        failure.cause = elided(all.last());
        return failure;
    }
    failure.cause = elided(telling.at(cause));

    // The last error lines tell how the run ended; a repeated one is shown once.
    QStringList others;
    for (qsizetype i = telling.size() - 1; i >= 0 && others.size() < FAILURE_SUMMARY_LINES; --i) {
        const QString line = elided(telling.at(i));
        if (i != cause && line != failure.cause && !others.contains(line)) {
            others.prepend(line);
        }
    }
    failure.summary = others.join(QLatin1Char('\n'));
    return failure;
}

QString failure_message(const QString& sentence, const FfmpegFailure& failure) {
    QStringList parts{sentence};
    if (!failure.cause.isEmpty()) {
        parts << failure.cause;
    }
    if (!failure.summary.isEmpty()) {
        parts << failure.summary;
    }
    return parts.join(QStringLiteral("\n\n"));
}

}  // namespace brimsnap
