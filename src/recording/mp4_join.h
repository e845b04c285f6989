#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace brimsnap {

// One recorded part as the joiner reads it.
struct Mp4JoinPart {
    QString path;                 // a fragmented MP4
    std::optional<double> cut_s;  // samples presented at or after this (own timeline) are left out
    // Where the sound that goes with the part's first picture begins on the sound's own
    // timeline: the sound before it is left out, and its cut comes that much later.
    std::optional<double> audio_in_s;
};

// Joins fragmented MP4 parts into one plain MP4 with its index first, in this process and in
// one pass: the samples are copied, not re-encoded, and each part starts where the one before it
// ended (its cut, or else its last sample's end), as ffmpeg's concat demuxer places them. A part
// cut short by a killed recorder counts up to its last whole fragment. The clip is written
// beside output and renamed only when it is complete.
//
// Returns "" when output is written; otherwise why not (a layout it does not read, parts that
// differ in their tracks or sample descriptions, a read or write error), and output is untouched.
// Blocks: run it off the UI thread.
QString mp4_join(const QList<Mp4JoinPart>& parts, const QString& output);

}  // namespace brimsnap
