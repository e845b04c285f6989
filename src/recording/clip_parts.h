#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A clip is recorded in parts: each stretch between start or resume and pause or stop is one
// ffmpeg run writing a fragmented MP4, which stays playable up to its last fragment whatever
// happens to the recorder. A journal beside the parts names the clip and each part's cut (the
// pause instant on its own timeline); at stop the parts are joined by stream copy into the plain
// MP4 the user gets. Leftovers of a recording that never finished are found and joined the
// same way.
namespace brimsnap {

struct ClipPart {
    QString file;                 // file name inside the parts folder
    std::optional<double> cut_s;  // where the part ends on its own timeline; none: its end
};

struct PartsJournal {
    QString clip;  // the clip's file name, in the folder that holds the parts folder
    QList<ClipPart> parts;
};

inline constexpr const char* PARTS_SUFFIX = ".parts";
inline constexpr const char* JOURNAL_NAME = "journal";
inline constexpr const char* JOIN_LIST_NAME = "join.ffconcat";
inline constexpr const char* LOCK_NAME = "lock";

// The hidden folder beside the clip that holds its parts: ".<clip base>.parts".
QString parts_folder(const QString& clip_path);
// "part-001.mp4" for 1.
QString part_file_name(int index);

// Journal lines, each ending in a newline, so a journal cut short by a crash loses at most the
// line being written.
QByteArray journal_clip_line(const QString& clip_name);
QByteArray journal_part_line(const QString& part_name);
QByteArray journal_cut_line(const QString& part_name, double cut_s);
// Unknown or broken lines are skipped; a cut names a part listed before it.
PartsJournal parse_journal(const QByteArray& text);

// The concat demuxer's list: the parts in order, each cut at its pause instant.
QString concat_list(const QList<ClipPart>& parts);
// Joins the parts named by a concat list into a plain MP4 with its index first, without
// re-encoding. Program first.
QStringList join_command(const QString& ffmpeg, const QString& list_path, const QString& output);

// The start time ffmpeg reports for its first input ("Input #0 ... start: 1797422069.168405"),
// in seconds: for the screen grabbers the wall-clock time of the first frame.
std::optional<double> first_input_start(const QString& ffmpeg_output);
// Whether a line ffmpeg printed while recording says that the audio input named device failed
// (ffmpeg prefixes an input's read errors with its name, "null.monitor: Generic error in an
// external library", and goes on recording the other inputs).
bool is_audio_input_error(const QString& line, const QString& device);

}  // namespace brimsnap
