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
    // Not in the journal: a part cut short by a killed recorder is read up to its last whole
    // fragment, which ends here.
    std::optional<qint64> whole_bytes;
    // One frame's time at the recording's frame rate, from the journal: a cut part's pictures
    // end a frame before the cut, so the next part's first frame never shares a frame's time
    // with its last. None: the pictures are cut at the cut itself (journals without the rate).
    std::optional<double> frame_s;
    // Where a part held ready during a pause starts on its own timeline: the resume instant.
    // What it grabbed before then never reaches the clip. None: from its start.
    std::optional<double> in_s;
    // Not in the journal: where the part's sound track ends on its own timeline, read from the
    // file. The sound input delivers late and ffmpeg stops reading it at the quit, so a part
    // stopped soon after its first frame may hold no sound past its in point, or none at all.
    // None: not known, taken to reach the cut.
    std::optional<double> sound_s;
};

struct PartsJournal {
    QString clip;  // the clip's file name, in the folder that holds the parts folder
    QList<ClipPart> parts;
    // Parts held ready for a resume that never came: nothing in them is kept.
    QStringList held;
};

inline constexpr const char* PARTS_SUFFIX = ".parts";
inline constexpr const char* JOURNAL_NAME = "journal";
inline constexpr const char* JOIN_LIST_NAME = "join.ffconcat";
inline constexpr const char* SOUND_JOIN_LIST_NAME = "join-audio.ffconcat";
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
// "rate 30": the frame rate every part is recorded at.
QByteArray journal_rate_line(int frame_rate);
// "held part-002.mp4": a part started ahead of a resume; it becomes a part only with its part
// line, written at the resume with its "in 4.125000 part-002.mp4" line (its in_s).
QByteArray journal_held_line(const QString& part_name);
QByteArray journal_in_line(const QString& part_name, double in_s);
// Unknown or broken lines are skipped; a cut names a part listed before it.
PartsJournal parse_journal(const QByteArray& text);

// How the parts become one clip: the picture through the concat demuxer, each part cut at its
// pause instant; with sound, first each part's sound cut out on its own timeline, from its in
// point for as long as its picture lasts, into a file of its own (the concat demuxer seeks a part
// by its video, whose only key frame is its first, so an in point on the sound is only exact in
// a file of the sound alone), then those files joined beside the picture. Every cut, in point
// and offset of the join is worked out here.
struct SoundCut {
    ClipPart part;                   // the part it is cut from
    QString file;                    // where it goes in the parts folder: "audio-part-001.m4a"
    double in_s = 0.0;               // on the part's own audio timeline
    std::optional<double> length_s;  // the part's cut; none: to the part's end
    // How long it lasts in the clip: its length and that of the parts without sound that follow
    // it, so that the next part's sound starts with that part's picture. None: as long as it is.
    std::optional<double> span_s;
};

// The pictures of a part with an in point, from its first key frame at or after it, cut into a
// file of their own by stream copy: the concat demuxer would start at the key frame before the
// in point, with what the part grabbed while it was held.
struct PictureCut {
    ClipPart part;
    QString file;  // "video-part-002.mp4", its timeline starting at the in point
};

// Where a held part's pictures are cut from, on its own timeline: half a frame before its in
// point. The encoder rounds each frame's time to its frame grid, so the first frame grabbed
// after the hold (the key frame the cut must start at) may be stamped up to half a frame before
// the resume instant.
double picture_cut_from_s(const ClipPart& part);

// A part's length in the clip: from its in point to its cut; none: to its end.
std::optional<double> part_length(const ClipPart& part);

struct JoinPlan {
    QList<ClipPart> parts;       // the parts joined, in order
    QString picture_list;        // concat list of the parts
    QList<PictureCut> pictures;  // the parts with an in point
    QList<SoundCut> sounds;      // in clip order; empty when no part has sound
    QString sound_list;          // concat list of the sound files
    // Where the first sound starts in the clip: the cuts of the parts before it, which have none.
    double sound_delay_s = 0.0;
};

// Where ffmpeg reads a part: its file, or for a part with whole_bytes only the bytes up to
// there. Relative to parts_dir ("" = the file's name alone, for a list in that folder) unless
// cut short.
QString part_source(const QString& parts_dir, const ClipPart& part);
// The concat demuxer's list in parts_dir: the parts in order, each cut at its pause instant.
QString concat_list(const QList<ClipPart>& parts, const QString& parts_dir = {});
// parts_with_sound: for each part, whether it holds a sound track. A part cut at its start is
// left out beside parts that hold something; one whose sound ends by its in point counts as
// without sound, its picture's length silent in the clip.
JoinPlan join_plan(const QList<ClipPart>& parts, const QList<bool>& parts_with_sound,
                   const QString& parts_dir = {});
// Cuts each part's sound, and the pictures of each part with an in point, into files of their
// own, all in one run, without re-encoding. The parts' own timestamps are kept so that an in
// point means the part's own timeline. Program first.
QStringList sound_cut_command(const QString& ffmpeg, const QString& parts_dir,
                              const QList<SoundCut>& sounds,
                              const QList<PictureCut>& pictures = {});
// Joins the parts named by a concat list into a plain MP4 with its index first, without
// re-encoding; with a sound list, the picture comes from the first list and the sound from the
// second, delayed by sound_delay_s. A packet cut short by a killed recorder is left out. With
// index_room (bytes) the index is written into that much room left at the front, so the file is
// written once; without, the file is rewritten at the end to bring the index forward
// (faststart). Program first.
QStringList join_command(const QString& ffmpeg, const QString& list_path, const QString& output,
                         const QString& sound_list_path = {}, double sound_delay_s = 0.0,
                         qint64 index_room = 0);
// The room to leave for the index of a clip of that many samples (every track): about three
// times what ffmpeg writes for a recording's parts. 0 for none known.
qint64 join_index_room(qint64 samples);
// Whether a join's error output says the room left for its index was too small.
bool index_room_too_small(const QString& ffmpeg_output);

// The start time ffmpeg reports for its input of the named format ("Input #1, x11grab, from
// ...", then "Duration: N/A, start: 1797422069.168405"), in seconds: for the screen grabbers
// the wall-clock time of the first frame, for the pulse input that of the first sound.
std::optional<double> input_start(const QString& ffmpeg_output, const QString& format);

// Whether ffmpeg's progress ("frame=   12 fps=...") says a frame has reached the encoder.
// A quit command read before then ends ffmpeg with nothing written, what it grabbed dropped.
bool has_encoded_frame(const QByteArray& ffmpeg_output);
// The output time of the last complete progress line ("... time=00:01:02.48 bitrate=..."), in
// seconds: how far the written clip reaches. None before ffmpeg has written a frame.
std::optional<double> progress_time_s(const QByteArray& ffmpeg_output);
// Whether a line ffmpeg printed while recording says that the audio input named device failed
// (ffmpeg prefixes an input's read errors with its name, "null.monitor: Generic error in an
// external library", and goes on recording the other inputs).
bool is_audio_input_error(const QString& line, const QString& device);

}  // namespace brimsnap
