#include "recording/ffmpeg_recorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "base/helpers.h"
#include "platform/child_process.h"
#include "platform/process_suspension.h"
#include "recording/clip_check.h"
#include "recording/clip_join.h"
#include "recording/clip_parts.h"
#include "recording/record_command.h"
#include "recording/recorder_platform.h"
#include "tooling/ffmpeg_errors.h"
#include "tooling/process_stop.h"

namespace brimsnap {

namespace {

// How long the parts get to end when the recorder goes without a stop: after "q", then after
// the signal to close their files. Short, as they are waited for on the event loop's thread.
constexpr int END_QUIT_WAIT_MS = 300;
constexpr int END_TERMINATE_WAIT_MS = 300;
constexpr qint64 SECOND_MS = 1000;
// A part's first frame comes this long after its start at most; a start time ffmpeg reports
// further off is not on the wall clock (a grabber with a clock of its own).
constexpr double FIRST_FRAME_LIMIT_S = 10.0;
constexpr qsizetype PART_HEAD_LIMIT = qsizetype{32} * 1024;
// How long a part with sound goes on after the stop instant: the sound still on its way then
// (about 450 ms measured from a PulseAudio null sink) arrives before ffmpeg quits.
constexpr int AUDIO_DRAIN_MS = 750;
// How long from its launch a part's first encoded frame may take (a busy machine takes seconds);
// a stop waits for it until then, and an ffmpeg that prints no progress is asked to quit anyway.
constexpr int FIRST_ENCODE_WAIT_MS = 5000;
// How long a part that quits goes on to encode the frames still queued: its input queue holds
// two seconds at most.
constexpr int DRAIN_LIMIT_MS = 2500;
constexpr qsizetype PROGRESS_CARRY = 32;

double wall_now_s() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QString clock_text(qint64 ms) {
    const qint64 seconds = ms / SECOND_MS;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The grabbers take physical pixels of the whole desktop; the region is in the logical pixels
// of the screen under its centre.
std::optional<QRect> grab_area(const CaptureRegion& region) {
    const QPoint centre(region.x + region.width / 2, region.y + region.height / 2);
    QScreen* screen = QGuiApplication::screenAt(centre);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return std::nullopt;
    }
    QRect desktop;
    for (QScreen* sibling : screen->virtualSiblings()) {
        const QRect logical = sibling->geometry();
        const double ratio = sibling->devicePixelRatio();
        desktop |= QRect(logical.topLeft(),
                         QSize(static_cast<int>(std::lround(logical.width() * ratio)),
                               static_cast<int>(std::lround(logical.height() * ratio))));
    }
    return physical_capture_area(region, screen->geometry().topLeft(), screen->devicePixelRatio(),
                                 desktop);
}

// The sentence, then the recorder's reason and last error lines; its whole tail behind the box.
void explain(RecordingResult& result, const QString& sentence, const StderrTail& tail) {
    const QString lines = tail.last_lines(std::numeric_limits<int>::max());
    result.message = failure_message(sentence, summarize_ffmpeg_output(lines));
    result.details = lines;
}

}  // namespace

FfmpegRecorder::FfmpegRecorder(QObject* parent) : Recorder(parent) {
    setObjectName(QStringLiteral("recorder"));
    join_ = new ClipJoin(this);
    connect(join_, &ClipJoin::finished, this, &FfmpegRecorder::on_joined);
}

FfmpegRecorder::~FfmpegRecorder() {
    // Only reached when the owner goes without waiting for Finishing. Each part gets a moment to
    // finish on the quit command, then the signal on which ffmpeg closes its file, then it is
    // killed: the fragments written so far stay, and the recovery at the next start joins them.
    // The waits are short and bounded, so the event loop is never held for seconds.
    for (QProcess* part : running_) {
        part->disconnect(this);
        resume_process(part->processId());
        part->write("q\n", 2);
    }
    const auto wait_all = [this](int ms) {
        const QDeadlineTimer deadline(ms);
        for (QProcess* part : running_) {
            part->waitForFinished(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        }
    };
    const auto still_running = [this] {
        return std::any_of(running_.cbegin(), running_.cend(), [](const QProcess* part) {
            return part->state() != QProcess::NotRunning;
        });
    };
    wait_all(END_QUIT_WAIT_MS);
    if (!still_running()) {
        return;
    }
    for (QProcess* part : running_) {
        if (part->state() != QProcess::NotRunning) {
            terminate_child(*part);
        }
    }
    wait_all(END_TERMINATE_WAIT_MS);
    for (QProcess* part : running_) {
        if (part->state() != QProcess::NotRunning) {
            kill_child(*part);
        }
    }
    wait_all(END_TERMINATE_WAIT_MS);
}

void FfmpegRecorder::write_journal(const QByteArray& line) const {
    QFile journal(QDir(parts_dir_).filePath(QLatin1String(JOURNAL_NAME)));
    if (journal.open(QIODevice::WriteOnly | QIODevice::Append)) {
        journal.write(line);
    }
}

bool FfmpegRecorder::start(const RecordRequest& request) {
    if (state() != RecordingState::Idle) {
        refuse("start");
        return false;
    }
    if (prepared_) {
        prepared_ = false;
        // What the countdown prepared, continued at zero: the clip starts at this instant.
        if (held_ != nullptr && held_->state() != QProcess::NotRunning) {
            set_state(RecordingState::Starting);
            promote_held_part();
            set_state(RecordingState::Recording);
            return true;
        }
    }
    const std::optional<QRect> area = grab_area(request.region);
    if (!area) {
        emit refused(outside_desktop_text(request.region));
        return false;
    }
    return record(request, *area);
}

bool FfmpegRecorder::prepare(const RecordRequest& request) {
    if (state() != RecordingState::Idle || prepared_) {
        refuse("prepare");
        return false;
    }
    // What fails here fails again at the start, which says why.
    const std::optional<QRect> area = grab_area(request.region);
    if (!area || open_clip(request, *area, {})) {
        return false;
    }
    prepared_ = true;
    start_held_part();
    return true;
}

void FfmpegRecorder::discard_prepared() {
    if (!prepared_) {
        return;
    }
    prepared_ = false;
    if (held_ == nullptr || held_->state() == QProcess::NotRunning) {
        drop_clip();
        return;
    }
    // The folder goes once the part is gone: Windows removes no file a process holds open.
    lock_.reset();
    const QString parts = parts_dir_;
    const QString clip = output_;
    output_.clear();
    parts_dir_.clear();
    connect(held_, &QProcess::finished, held_, [parts, clip] {
        QDir(parts).removeRecursively();
        remove_empty_file(clip);
    });
    end_held_part();
}

void FfmpegRecorder::drop_clip() {
    lock_.reset();
    if (!parts_dir_.isEmpty()) {
        QDir(parts_dir_).removeRecursively();
    }
    if (!output_.isEmpty()) {
        remove_empty_file(output_);
    }
    output_.clear();
    parts_dir_.clear();
}

QString FfmpegRecorder::outside_desktop_text(const CaptureRegion& region) {
    return QCoreApplication::translate(
               "brimsnap",
               "The capture area X %1   Y %2   W %3   H %4 lies outside the desktop. "
               "Move it onto the screen before recording.")
        .arg(region.x)
        .arg(region.y)
        .arg(region.width)
        .arg(region.height);
}

bool FfmpegRecorder::record(const RecordRequest& request, const QRect& area,
                            const QString& input_format) {
    if (state() != RecordingState::Idle && state() != RecordingState::Starting) {
        refuse("start");
        return false;
    }
    if (const std::optional<QString> error = open_clip(request, area, input_format)) {
        emit refused(*error);
        return false;
    }
    set_state(RecordingState::Starting);
    start_part();
    return true;
}

std::optional<QString> FfmpegRecorder::open_clip(const RecordRequest& request, const QRect& area,
                                                 const QString& input_format) {
    RecordCommand command;
    command.ffmpeg = request.ffmpeg;
    command.platform = current_record_platform();
    command.display = record_display();
    command.frame_rate = request.frame_rate;
    command.audio = request.audio;
    command.audio_device = request.audio_device;
    command.show_pointer = request.show_pointer;
    command.area = area;
    command.fragmented = true;
    command.encoder = request.encoder;
    if (!input_format.isEmpty()) {
        command.video_input = VideoInput{input_format, {}};
    } else if (request.desktop_duplication) {
        command.duplication = screen_duplication_area(area);
    }
    // The name is taken by creating the file, so a second start within this second (here or in
    // another Brimsnap) gets a suffix; the join at the end writes over the empty file.
    QString clip;
    try {
        clip = reserve_file(request.folder, timestamp_name(request.prefix, QStringLiteral("mp4"),
                                                           QDateTime::currentDateTime()));
    } catch (const FileError& error) {
        return error.message();
    }
    const QString parts = parts_folder(clip);
    auto lock = std::make_unique<QLockFile>(QDir(parts).filePath(QLatin1String(LOCK_NAME)));
    // Held while recording, so the recovery of another Brimsnap leaves these parts alone; a lock
    // whose holder is gone is taken over, however old.
    lock->setStaleLockTime(0);
    if (!QDir().mkpath(parts) || !lock->tryLock(0)) {
        remove_empty_file(clip);
        return tr("Could not create the folder \"%1\" for the recording's parts.")
            .arg(QDir::toNativeSeparators(parts));
    }
    command_ = command;
    output_ = clip;
    parts_dir_ = parts;
    lock_ = std::move(lock);
    write_journal(journal_clip_line(QFileInfo(clip).fileName()) +
                  journal_rate_line(command.frame_rate));
    delete_after_ = false;
    died_ = PartDeath::None;
    died_how_.clear();
    warning_.clear();
    part_index_ = 0;
    tail_.clear();
    return std::nullopt;
}

QProcess* FfmpegRecorder::start_part(bool again) {
    // Again: the same part, in place of the one that failed to start.
    if (!again) {
        ++part_index_;
        part_name_ = part_file_name(part_index_);
        write_journal(journal_part_line(part_name_));
    }
    command_.output = QDir(parts_dir_).filePath(part_name_);
    part_head_.clear();
    part_audio_ = command_.audio;
    pending_line_.clear();
    first_frame_s_.reset();
    cut_pending_ = false;
    part_in_s_.reset();
    resume_wall_s_.reset();
    QProcess* part = launch_part(command_);
    timed_part_ = part;
    timed_part_name_ = part_name_;
    part_ = part;
    part->start();
    return part;
}

QStringList FfmpegRecorder::attach_input(QProcess& /*part*/, const RecordCommand& /*command*/) {
    return {};
}

QProcess* FfmpegRecorder::launch_part(const RecordCommand& command) {
    // A child object too, so tools and tests can find the running recorder.
    auto* part = new QProcess(this);
    part->setStandardOutputFile(QProcess::nullDevice());
    prepare_child_process(*part);
    RecordCommand part_command = command;
    if (part_command.video_input) {
        part_command.video_input->arguments = attach_input(*part, part_command);
    }
    const QStringList args = record_command(part_command);
    part->setProgram(args.first());
    part->setArguments(args.mid(1));
    connect(part, &QProcess::readyReadStandardError, this,
            [this, part] { read_part_output(part); });
    connect(part, &QProcess::started, this, [this, part] {
        if (state() == RecordingState::Starting && part == part_) {
            set_state(RecordingState::Recording);
        }
    });
    connect(part, &QProcess::errorOccurred, this, [this, part, program = args.first()](auto error) {
        if (error != QProcess::FailedToStart) {
            return;
        }
        // No process ran, so no "finished" follows: this is the part's end.
        on_part_ended(
            part, QCoreApplication::translate("brimsnap", "Could not start the recorder \"%1\": %2")
                      .arg(QDir::toNativeSeparators(program), part->errorString()));
    });
    connect(part, &QProcess::finished, this, [this, part] { on_part_ended(part, {}); });
    running_.append(part);
    progress_[part].launched.start();
    return part;
}

void FfmpegRecorder::start_held_part() {
    ++part_index_;
    held_name_ = part_file_name(part_index_);
    // Named as held, not as a part: a recovery after a crash keeps nothing of it.
    write_journal(journal_held_line(held_name_));
    RecordCommand command = command_;
    command.held = true;
    command.output = QDir(parts_dir_).filePath(held_name_);
    held_path_ = command.output;
    held_first_frame_s_.reset();
    held_audio_in_s_.reset();
    held_audio_ = command.audio;
    held_suspended_ = false;
    held_ = launch_part(command);
    held_->start();
}

void FfmpegRecorder::note_held_start(QProcess* part) {
    if (held_suspended_) {
        return;
    }
    const QString head = QString::fromLocal8Bit(progress_[part].head);
    if (std::optional<double> start = input_start(head, grab_format(command_));
        start && !held_first_frame_s_) {
        const double now_s = wall_now_s();
        if (std::abs(*start - now_s) >= FIRST_FRAME_LIMIT_S) {
            start = now_s;  // a grabber with a clock of its own: the best guess
        }
        held_first_frame_s_ = start;
        progress_[part].first_frame_s = start;
        if (held_audio_) {
            const std::optional<double> sound = input_start(head, audio_format(command_.platform));
            if (sound && std::abs(*start - *sound) < FIRST_FRAME_LIMIT_S) {
                held_audio_in_s_ = std::max(0.0, *start - *sound);
            }
        }
    }
    // Held once its encoder has begun too: ffmpeg sets up its filters and encoder on the first
    // frames, which would otherwise take that time from the first frames after the resume.
    if (!progress_[part].encoding) {
        return;
    }
    held_suspended_ = suspend_process(part->processId());
    if (!held_suspended_) {
        end_held_part();
    }
}

void FfmpegRecorder::promote_held_part() {
    // Noted before the part wakes: everything it grabbed until now lies before this instant.
    const double resume_s = wall_now_s();
    QProcess* part = held_;
    held_ = nullptr;
    part_name_ = held_name_;
    command_.output = held_path_;
    part_head_ = progress_[part].head;
    part_audio_ = held_audio_;
    pending_line_.clear();
    cut_pending_ = false;
    timed_part_ = part;
    timed_part_name_ = part_name_;
    part_ = part;
    QByteArray lines = journal_part_line(part_name_);
    if (held_first_frame_s_) {
        first_frame_s_ = held_first_frame_s_;
        part_in_s_ = std::max(0.0, resume_s - *first_frame_s_);
        resume_wall_s_.reset();
        if (held_audio_in_s_) {
            lines += journal_audio_in_line(part_name_, *held_audio_in_s_);
        }
        lines += journal_in_line(part_name_, *part_in_s_);
    } else {
        // Its inputs are still opening: the in point follows with its first frame.
        first_frame_s_.reset();
        part_in_s_.reset();
        resume_wall_s_ = resume_s;
    }
    write_journal(lines);
    if (held_first_frame_s_ || progress_[part].encoding) {
        note_frames_in();
    }
    resume_process(part->processId());
}

void FfmpegRecorder::end_held_part() {
    if (held_ == nullptr) {
        return;
    }
    if (held_->state() != QProcess::NotRunning) {
        // Nothing it holds is kept, so it needs no time to finish its file.
        kill_child(*held_);
    }
}

void FfmpegRecorder::read_part_output(QProcess* part) {
    const QByteArray bytes = part->readAllStandardError();
    tail_.append(bytes);
    if (QByteArray& head = progress_[part].head; head.size() < PART_HEAD_LIMIT) {
        head.append(bytes);
    }
    note_progress(part, bytes);
    if (part == part_ && progress_[part].encoding) {
        note_frames_in();
    }
    if (part == held_) {
        note_held_start(part);
        return;
    }
    if (part != timed_part_) {
        return;
    }
    if (!first_frame_s_ && part_head_.size() < PART_HEAD_LIMIT) {
        part_head_.append(bytes);
        const QString head = QString::fromLocal8Bit(part_head_);
        std::optional<double> start = input_start(head, grab_format(command_));
        if (start && part_audio_) {
            note_audio_in(*start, input_start(head, audio_format(command_.platform)));
        }
        if (start && std::abs(*start - stretch_wall_start_s()) >= FIRST_FRAME_LIMIT_S) {
            start = stretch_wall_start_s();  // a grabber with a clock of its own: the best guess
        }
        if (start) {
            first_frame_s_ = start;
            progress_[part].first_frame_s = start;
            // A held part resumed before its first frame was known: what it grabbed before the
            // resume is cut off, and the clock counts from the resume.
            if (resume_wall_s_ && *start < *resume_wall_s_) {
                part_in_s_ = *resume_wall_s_ - *start;
                write_journal(journal_in_line(timed_part_name_, *part_in_s_));
                note_first_frame(*resume_wall_s_);
            } else {
                note_first_frame(*start);
            }
            resume_wall_s_.reset();
            // Paused or stopped before its first frame was known: the part holds only what it
            // grabbed from then on, as the clock now counts.
            if (cut_pending_ && state() != RecordingState::Recording) {
                write_journal(journal_cut_line(
                    timed_part_name_,
                    part_in_s_.value_or(0.0) + static_cast<double>(latest_stretch_ms()) / 1000.0));
                cut_pending_ = false;
            }
        }
    }
    pending_line_.append(bytes);
    qsizetype from = 0;
    for (qsizetype i = 0; i < pending_line_.size(); ++i) {
        if (pending_line_.at(i) == '\n' || pending_line_.at(i) == '\r') {
            handle_line(QString::fromLocal8Bit(pending_line_.mid(from, i - from)));
            from = i + 1;
        }
    }
    pending_line_.remove(0, from);
}

void FfmpegRecorder::note_audio_in(double first_frame_s, std::optional<double> first_sound_s) {
    // Both inputs stamp their packets with the wall clock; a sound input with a clock of its own
    // says nothing about where the picture starts on its timeline, and its sound is taken as it
    // is. Sound that starts after the picture can't be moved without re-encoding: taken from its
    // start.
    if (!first_sound_s || std::abs(first_frame_s - *first_sound_s) >= FIRST_FRAME_LIMIT_S) {
        return;
    }
    write_journal(
        journal_audio_in_line(timed_part_name_, std::max(0.0, first_frame_s - *first_sound_s)));
}

void FfmpegRecorder::handle_line(const QString& line) {
    if (!command_.audio || !warning_.isEmpty() ||
        !is_audio_input_error(line, command_.audio_device)) {
        return;
    }
    // ffmpeg goes on with the screen alone; the parts after a pause do without the input too.
    command_.audio = false;
    note_warning(tr("The audio input stopped at %1; recording goes on without sound")
                     .arg(clock_text(recorded_ms())));
}

void FfmpegRecorder::note_warning(const QString& text) {
    warning_ = text;
    emit warning(warning_);
}

void FfmpegRecorder::note_progress(QProcess* part, const QByteArray& bytes) {
    PartProgress& progress = progress_[part];
    progress.carry.append(bytes);
    progress.encoding = progress.encoding || has_encoded_frame(progress.carry);
    if (const std::optional<double> time = progress_time_s(progress.carry)) {
        progress.output_s = *time;
        if (progress.first_frame_s) {
            progress.delay_s =
                std::min(progress.delay_s, wall_now_s() - *progress.first_frame_s - *time);
        }
    }
    progress.carry = progress.carry.right(PROGRESS_CARRY);
    if (progress.encoding && progress.stop_held) {
        progress.stop_held = false;
        drain_part(part);
    } else if (progress.drain_to_s && progress.output_s >= *progress.drain_to_s) {
        progress.drain_to_s.reset();
        quit_part(part);
    }
}

void FfmpegRecorder::stop_part(QProcess* part, bool started) {
    if (part->state() == QProcess::NotRunning) {
        return;  // its end is on its way
    }
    if (!started) {
        // ffmpeg reads no command before it runs, and has grabbed nothing
        StopSteps steps;
        steps.quit_command.clear();
        (new ProcessStop(*part, steps, part))->start();
        return;
    }
    // A suspended recorder can't read the quit command.
    resume_process(part->processId());
    PartProgress& progress = progress_[part];
    if (progress.encoding) {
        drain_part(part);
        return;
    }
    // What it grabbed so far reaches the clip only once its encoder has begun: until then the
    // part goes on, and the journal's cut leaves out what it grabs after the pause or stop.
    const qint64 wait_ms = FIRST_ENCODE_WAIT_MS - progress.launched.elapsed();
    if (wait_ms <= 0) {
        drain_part(part);
        return;
    }
    progress.stop_held = true;
    QTimer::singleShot(static_cast<int>(wait_ms), part, [this, part] {
        auto held = progress_.find(part);
        if (held != progress_.end() && held->stop_held) {
            held->stop_held = false;
            quit_part(part);
        }
    });
}

void FfmpegRecorder::drain_part(QProcess* part) {
    // The quit drops the frames still queued ahead of a busy encoder (and flushes those in it):
    // the part goes on until its output reaches what it had grabbed by now, less the encoder's
    // delay. What it grabs meanwhile lies after the cut and is left out at the join.
    PartProgress& progress = progress_[part];
    if (!progress.first_frame_s || !std::isfinite(progress.delay_s)) {
        quit_part(part);
        return;
    }
    const double drain_to_s = wall_now_s() - *progress.first_frame_s - progress.delay_s;
    if (progress.output_s >= drain_to_s) {
        quit_part(part);
        return;
    }
    progress.drain_to_s = drain_to_s;
    QTimer::singleShot(DRAIN_LIMIT_MS, part, [this, part] {
        auto draining = progress_.find(part);
        if (draining != progress_.end() && draining->drain_to_s) {
            draining->drain_to_s.reset();
            quit_part(part);
        }
    });
}

void FfmpegRecorder::quit_part(QProcess* part) {
    if (part->state() == QProcess::NotRunning) {
        return;
    }
    // Parented to the process, so it goes with it; its end reaches us as the process's own.
    (new ProcessStop(*part, StopSteps{}, part))->start();
}

bool FfmpegRecorder::pause() {
    if (state() != RecordingState::Recording) {
        refuse("pause");
        return false;
    }
    // The pause instant on the part's own timeline, which starts at its first frame; what the
    // part grabs while it finishes lies after it and is cut off at the join.
    // Before its first frame is known the part has grabbed nothing that belongs in the clip;
    // the cut follows once ffmpeg says when that frame came.
    note_cut();
    set_state(RecordingState::Paused);
    QProcess* done = part_;
    part_ = nullptr;
    stop_part(done, true);
    start_held_part();
    return true;
}

void FfmpegRecorder::note_cut() {
    const double now_s = wall_now_s();
    cut_pending_ = !first_frame_s_;
    const double cut_s = first_frame_s_ ? now_s - *first_frame_s_ : 0.0;
    write_journal(journal_cut_line(part_name_, std::max(0.0, cut_s)));
}

bool FfmpegRecorder::resume() {
    if (state() != RecordingState::Paused) {
        refuse("resume");
        return false;
    }
    if (held_ != nullptr && held_->state() != QProcess::NotRunning) {
        promote_held_part();
    } else {
        start_part();
    }
    set_state(RecordingState::Recording);
    return true;
}

bool FfmpegRecorder::stop() {
    return finish(false);
}

bool FfmpegRecorder::stop_and_delete() {
    return finish(true);
}

bool FfmpegRecorder::finish(bool delete_after) {
    if (state() != RecordingState::Starting && state() != RecordingState::Recording &&
        state() != RecordingState::Paused) {
        refuse(delete_after ? "delete" : "stop");
        return false;
    }
    const bool started = state() != RecordingState::Starting;
    delete_after_ = delete_after;
    // The sound reaches ffmpeg a few hundred milliseconds behind the picture (the sound server's
    // latency), and what is on its way when ffmpeg quits is lost: the part goes on a little
    // longer and is cut at the stop instant, so its sound lasts as long as its picture. Any
    // part may run on past the stop until its encoder has begun: the cut leaves that out too.
    const bool recording = part_ != nullptr && state() == RecordingState::Recording;
    const bool drain = recording && part_audio_;
    if (recording && first_frame_s_) {
        note_cut();
    } else if (recording) {
        cut_pending_ = true;  // written once ffmpeg says when its first frame came
    }
    set_state(RecordingState::Finishing);
    end_held_part();
    if (drain) {
        QProcess* last = part_;
        QTimer::singleShot(AUDIO_DRAIN_MS, last, [this, last] { stop_part(last, true); });
    } else if (part_ != nullptr) {
        stop_part(part_, started);
    }
    // With no part running (stopped while paused) the end is judged from the loop, as any other.
    QMetaObject::invokeMethod(this, &FfmpegRecorder::end_if_done, Qt::QueuedConnection);
    return true;
}

void FfmpegRecorder::on_part_ended(QProcess* part, const QString& start_error) {
    if (!running_.contains(part)) {
        return;
    }
    if (part == held_) {
        // Ended before the resume (from outside, or at stop): nothing of it is kept, and a
        // resume starts the next part afresh.
        held_ = nullptr;
        running_.removeAll(part);
        progress_.remove(part);
        part->disconnect(this);
        part->deleteLater();
        QFile::remove(held_path_);
        if (prepared_) {
            // Prepared for a countdown: its zero starts afresh.
            prepared_ = false;
            drop_clip();
        }
        end_if_done();
        return;
    }
    read_part_output(part);
    const bool again = part == part_ && state() != RecordingState::Finishing && fall_back(part);
    if (again) {
        part_ = nullptr;
    }
    if (part == part_) {
        part_ = nullptr;
        if (!start_error.isEmpty()) {
            died_ = PartDeath::NotStarted;
            died_how_ = start_error;
        } else if (state() != RecordingState::Finishing) {
            died_ = PartDeath::Ended;
            const bool crashed = part->exitStatus() != QProcess::NormalExit;
            died_how_ = crashed ? tr("crashed") : tr("exited with code %1").arg(part->exitCode());
        }
        if (state() != RecordingState::Finishing) {
            set_state(RecordingState::Finishing);
        }
    }
    running_.removeAll(part);
    progress_.remove(part);
    // This runs inside the process's own signal: it goes once control is back in the loop.
    part->disconnect(this);
    part->deleteLater();
    if (again) {
        QFile::remove(command_.output);
        start_part(true);
        return;
    }
    end_if_done();
}

bool FfmpegRecorder::fall_back(QProcess* part) {
    const PartProgress& progress = progress_[part];
    const std::optional<StartFallback> next =
        start_fallback(command_, QString::fromLocal8Bit(progress.head), progress.encoding);
    if (!next) {
        return false;
    }
    command_ = next->command;
    emit warning(next->status);
    return true;
}

void FfmpegRecorder::end_if_done() {
    if (state() != RecordingState::Finishing || !running_.isEmpty() || join_->running() ||
        output_.isEmpty()) {
        return;
    }
    lock_.reset();  // before the folder goes: a held lock file can't be removed on Windows
    RecordingResult result;
    result.file = output_;
    result.warning = warning_;
    const QString shown = QDir::toNativeSeparators(output_);
    if (delete_after_ && died_ == PartDeath::None) {
        QDir(parts_dir_).removeRecursively();
        QFile::remove(output_);  // a clip that can't be deleted stays, without a message
        result.outcome = RecordingResult::Outcome::Deleted;
        conclude(result);
        return;
    }
    if (!ClipJoin::has_playable_part(parts_dir_)) {
        // Nothing recorded plays: there is nothing to keep. ffmpeg can exit cleanly having
        // written nothing, or only a header (a sound input that delivered nothing yet).
        // What was written stays, as the clip, for a look at what went wrong.
        QFileInfo written;
        for (const QFileInfo& file :
             QDir(parts_dir_).entryInfoList({QStringLiteral("part-*")}, QDir::Files, QDir::Size)) {
            if (file.size() > 0 && !written.exists()) {
                written = file;
            }
        }
        const bool wrote = written.exists();
        if (wrote) {
            QFile::remove(output_);
            QFile::rename(written.absoluteFilePath(), output_);
        }
        QDir(parts_dir_).removeRecursively();
        remove_empty_file(output_);
        result.outcome = RecordingResult::Outcome::Failed;
        if (died_ == PartDeath::NotStarted) {
            result.message = died_how_;
        } else if (died_ == PartDeath::Ended) {
            explain(
                result,
                QCoreApplication::translate(
                    "brimsnap", "The recorder stopped on its own (%1) while recording to \"%2\".")
                    .arg(died_how_, shown),
                tail_);
        } else {
            explain(
                result,
                (wrote ? QCoreApplication::translate(
                             "brimsnap", "The recording failed: \"%1\" holds no playable video.")
                       : QCoreApplication::translate(
                             "brimsnap", "The recording failed: no clip was written to \"%1\"."))
                    .arg(shown),
                tail_);
        }
        conclude(result);
        return;
    }
    join_->start(command_.ffmpeg, parts_dir_, output_);
}

void FfmpegRecorder::on_joined(const JoinResult& joined) {
    const bool ok = joined.outcome == JoinResult::Outcome::Joined;
    const QString& clip = joined.clip;
    const QString& error = joined.error;
    RecordingResult result;
    result.file = clip;
    result.warning = warning_;
    const QString shown = QDir::toNativeSeparators(clip);
    if (!ok && died_ != PartDeath::None) {
        // The recorder's own end is the cause (a full disk, say): its sentence leads, and where
        // the parts are kept comes with ffmpeg's words behind the box.
        result.outcome = RecordingResult::Outcome::Failed;
        explain(result,
                QCoreApplication::translate(
                    "brimsnap", "The recorder stopped on its own (%1) while recording to \"%2\".")
                    .arg(died_how_, QDir::toNativeSeparators(output_)),
                tail_);
        result.details = tr("What was recorded is kept, as playable parts, in \"%1\".")
                             .arg(QDir::toNativeSeparators(parts_dir_)) +
                         QStringLiteral("\n\n") + result.details + QLatin1Char('\n') + error;
    } else if (!ok) {
        // Nothing is lost: every part still plays on its own.
        result.outcome = RecordingResult::Outcome::Failed;
        const QString lines = tail_.last_lines(std::numeric_limits<int>::max());
        result.message = failure_message(
            tr("The clip \"%1\" could not be finished. What was recorded is kept, as playable "
               "parts, in \"%2\".")
                .arg(shown, QDir::toNativeSeparators(parts_dir_)),
            summarize_ffmpeg_output(error));
        result.details = error + QLatin1Char('\n') + lines;
    } else if (died_ != PartDeath::None) {
        result.outcome = RecordingResult::Outcome::Failed;
        explain(result,
                tr("The recorder stopped on its own (%1). The clip recorded until then was saved "
                   "to \"%2\".")
                    .arg(died_how_, shown),
                tail_);
    } else {
        result.outcome = RecordingResult::Outcome::Saved;
    }
    conclude(result);
}

void FfmpegRecorder::conclude(const RecordingResult& result) {
    output_.clear();
    parts_dir_.clear();
    set_state(RecordingState::Idle);
    RecordingResult ended = result;
    ended.recorded_ms = recorded_ms();
    emit finished(ended);
}

qint64 FfmpegRecorder::recorded_bytes() const {
    if (parts_dir_.isEmpty()) {
        return QFileInfo(output_).size();
    }
    qint64 total = 0;
    for (const QFileInfo& part :
         QDir(parts_dir_).entryInfoList({QStringLiteral("part-*")}, QDir::Files)) {
        total += part.size();
    }
    return total;
}

}  // namespace brimsnap
