#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <limits>
#include <memory>
#include <optional>

#include "recording/record_command.h"
#include "recording/recorder.h"
#include "tooling/stderr_tail.h"

class QLockFile;
class QProcess;

namespace brimsnap {

class ClipJoin;
struct JoinResult;

// Records with ffmpeg children, one per stretch between start or resume and pause or stop, each
// writing a fragmented MP4 part beside the clip (see clip_parts.h). Pause suspends the part's
// threads at once, notes the pause instant on its timeline and lets it finish; resume starts the
// next part. Stop finishes the last part (the quit command on its standard input, escalating on
// timers when it doesn't react) and joins the parts into the clip.
class FfmpegRecorder : public Recorder {
    Q_OBJECT

  public:
    explicit FfmpegRecorder(QObject* parent = nullptr);
    // Running parts are finished, waiting: the program's close waits for Finishing instead. Their
    // parts stay for the recovery at the next start.
    ~FfmpegRecorder() override;

    QString output_path() const override { return output_; }
    // While recording, the parts written so far.
    qint64 recorded_bytes() const override;

    bool start(const RecordRequest& request) override;
    // The first part, started and held at its first frame: the start continues it.
    bool prepare(const RecordRequest& request) override;
    void discard_prepared() override;
    bool pause() override;
    bool resume() override;
    bool stop() override;
    bool stop_and_delete() override;

  protected:
    // Records from Idle, or from Starting where a backend got ready first. area is in the
    // grabber's physical pixels; with input_format (frames handed over by attach_input instead
    // of a grabber, in that ffmpeg format) only its size counts.
    bool record(const RecordRequest& request, const QRect& area, const QString& input_format = {});
    // The part's video input, connected to its process before the start, when the recording
    // has an input_format: its ffmpeg options, "-i" and the source last.
    virtual QStringList attach_input(QProcess& part, const RecordCommand& command);
    // A problem the recording goes on or ends through: the status at once, and the final
    // status and box with the clip.
    void note_warning(const QString& text);
    // Why a region that lies off the desktop can't be recorded.
    static QString outside_desktop_text(const CaptureRegion& region);

  private:
    // The clip's name, its parts folder and its lock, and the command of its parts; the error
    // text when one of them can't be had.
    std::optional<QString> open_clip(const RecordRequest& request, const QRect& area,
                                     const QString& input_format);
    // Removes the clip reserved and its parts folder, for a recording that never started.
    void drop_clip();
    bool finish(bool delete_after);
    QProcess* start_part(bool again = false);
    QProcess* launch_part(const RecordCommand& command);
    // The next part, started at the pause with its inputs open and suspended until the resume.
    void start_held_part();
    void note_held_start(QProcess* part);
    void promote_held_part();
    void end_held_part();
    // Whether the part, ended before encoding, starts again without the fast path it failed on.
    bool fall_back(QProcess* part);
    void stop_part(QProcess* part, bool started);
    void quit_part(QProcess* part);
    void drain_part(QProcess* part);
    void note_progress(QProcess* part, const QByteArray& bytes);
    void read_part_output(QProcess* part);
    void handle_line(const QString& line);
    void note_cut();
    void note_audio_in(double first_frame_s, std::optional<double> first_sound_s);
    void on_part_ended(QProcess* part, const QString& start_error);
    void end_if_done();
    void on_joined(const JoinResult& joined);
    void conclude(const RecordingResult& result);
    void write_journal(const QByteArray& line) const;

    RecordCommand command_;     // a part's command; its output is set per part
    QProcess* part_ = nullptr;  // the part being recorded
    QList<QProcess*> running_;  // every part process not yet ended, part_ among them
    int part_index_ = 0;
    QString part_name_;
    QByteArray part_head_;                 // the part's first output, until its start time is read
    bool part_audio_ = false;              // the part records sound too
    std::optional<double> first_frame_s_;  // the part's first frame, wall-clock seconds
    QByteArray pending_line_;
    StderrTail tail_;
    QString output_;
    QString parts_dir_;
    std::unique_ptr<QLockFile> lock_;
    ClipJoin* join_ = nullptr;
    bool delete_after_ = false;
    // How the part being recorded ended on its own, and the words for it.
    enum class PartDeath { None, NotStarted, Ended };
    PartDeath died_ = PartDeath::None;
    QString died_how_;
    QString warning_;
    // The part the clock's latest stretch belongs to.
    QProcess* timed_part_ = nullptr;
    QString timed_part_name_;
    bool cut_pending_ = false;  // paused before its first frame was known
    // The timed part's in point on its own timeline (a held part's resume instant), and the
    // resume instant in wall-clock seconds while its first frame is not known yet.
    std::optional<double> part_in_s_;
    std::optional<double> resume_wall_s_;
    // The part held for the next resume, its file, and what its inputs said before the hold.
    QProcess* held_ = nullptr;
    QString held_name_;
    QString held_path_;
    std::optional<double> held_first_frame_s_;
    std::optional<double> held_audio_in_s_;
    bool held_audio_ = false;
    bool held_suspended_ = false;
    bool prepared_ = false;  // the held part is the first, for the start after a countdown
    // Per running part: whether a frame has reached its encoder, and a stop held until one has.
    struct PartProgress {
        QElapsedTimer launched;
        QByteArray carry;  // the end of its output so far, for a progress line cut in two
        QByteArray head;   // its first output, for why it failed to start
        bool encoding = false;
        bool stop_held = false;
        std::optional<double> first_frame_s;  // on the wall clock
        double output_s = 0.0;                // how far its written output reaches
        // The least time seen from a grab to its frame in the output: the encoder's own delay,
        // which the quit flushes. What is grabbed beyond it waits in ffmpeg's input queue.
        double delay_s = std::numeric_limits<double>::infinity();
        std::optional<double> drain_to_s;  // it quits once its output reaches this
    };
    QHash<QProcess*, PartProgress> progress_;
};

}  // namespace brimsnap
