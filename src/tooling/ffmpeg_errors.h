#pragma once

#include <QString>

namespace brimsnap {

// What a failed ffmpeg run said, cut down to what a message box can hold.
struct FfmpegFailure {
    QString cause;    // the one line that names why; empty when the output is empty
    QString summary;  // a few more of ffmpeg's own error lines, one a line; may be empty
};

inline constexpr int FAILURE_SUMMARY_LINES = 4;
inline constexpr qsizetype FAILURE_LINE_CHARS = 200;

// Picks the cause out of ffmpeg's stderr: the first line naming a known reason (a full disk, a
// refused permission, an unreadable input, ...), else "Conversion failed!", else the last line
// that is neither banner, stream listing, progress nor encoder statistics. The summary holds
// up to FAILURE_SUMMARY_LINES of the remaining error lines, in order; every line is at most
// FAILURE_LINE_CHARS long (the middle of a longer one is left out).
FfmpegFailure summarize_ffmpeg_output(const QString& stderr_text);

// A failure box's text: the sentence, then the cause, then the summary, blank lines between.
QString failure_message(const QString& sentence, const FfmpegFailure& failure);

}  // namespace brimsnap
