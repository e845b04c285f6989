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
    // With sound: where the sound that goes with the part's first frame lies on the part's audio
    // timeline, in seconds. ffmpeg starts each input's timeline at its own first packet and the
    // sound input opens first, so the part's audio begins this long before its picture. The
    // audio is taken from here to cut_s + audio_in_s (or its end). None: the part's audio, if
    // any, is taken as it is, on the picture's timeline (journals written before this was
    // noted).
    std::optional<double> audio_in_s;
};

struct PartsJournal {
    QString clip;  // the clip's file name, in the folder that holds the parts folder
    QList<ClipPart> parts;
};

inline constexpr const char* PARTS_SUFFIX = ".parts";
inline constexpr const char* JOURNAL_NAME = "journal";
inline constexpr const char* JOIN_LIST_NAME = "join.ffconcat";
inline constexpr const char* AUDIO_JOIN_LIST_NAME = "join-audio.ffconcat";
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
// "audio-in 0.412000 part-001.mp4": the part's audio_in_s.
QByteArray journal_audio_in_line(const QString& part_name, double audio_in_s);
// Unknown or broken lines are skipped; a cut names a part listed before it.
PartsJournal parse_journal(const QByteArray& text);

// The concat demuxer's list: the parts in order, each cut at its pause instant.
QString concat_list(const QList<ClipPart>& parts);
// Whether the parts' sound is joined on its own timeline (some part has an audio_in_s).
bool joins_audio_apart(const QList<ClipPart>& parts);
// The file the sound of a part is copied to before the join, in the parts folder:
// "audio-part-001.m4a". The concat demuxer seeks a file by its video, whose only key frame is
// its first, so an in point on the sound is only exact in a file of the sound alone.
QString audio_file_name(const QString& part_file);
// Copies the sound of a part into a file of its own, without re-encoding. Program first.
QStringList audio_copy_command(const QString& ffmpeg, const QString& part_path,
                               const QString& audio_path);
// The concat list of the parts' sound files: each part that has an audio_in_s, from there to its
// cut on the same audio timeline, so that each part's sound lasts as long as its picture.
QString audio_concat_list(const QList<ClipPart>& parts);
// Joins the parts named by a concat list into a plain MP4 with its index first, without
// re-encoding; with an audio list, the picture comes from the first list and the sound from the
// second. Program first.
QStringList join_command(const QString& ffmpeg, const QString& list_path, const QString& output,
                         const QString& audio_list_path = {});

// The start time ffmpeg reports for its input of the named format ("Input #1, x11grab, from
// ...", then "Duration: N/A, start: 1797422069.168405"), in seconds: for the screen grabbers
// the wall-clock time of the first frame, for the pulse input that of the first sound.
std::optional<double> input_start(const QString& ffmpeg_output, const QString& format);

// Whether ffmpeg's progress ("frame=   12 fps=...") says a frame has reached the encoder.
// A quit command read before then ends ffmpeg with nothing written, what it grabbed dropped.
bool has_encoded_frame(const QByteArray& ffmpeg_output);
// Whether a line ffmpeg printed while recording says that the audio input named device failed
// (ffmpeg prefixes an input's read errors with its name, "null.monitor: Generic error in an
// external library", and goes on recording the other inputs).
bool is_audio_input_error(const QString& line, const QString& device);

}  // namespace brimsnap
