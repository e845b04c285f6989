#include "recording/ffmpeg_recorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <limits>
#include <optional>

#include "recording/clip_check.h"
#include "recording/process_suspension.h"
#include "recording/record_command.h"
#include "recording/recorder_platform.h"
#include "shell/helpers.h"
#include "tooling/child_process.h"
#include "tooling/ffmpeg_errors.h"
#include "tooling/process_stop.h"

namespace brimsnap {

namespace {

// How long ffmpeg gets to finish the file after "q" when the recorder goes without a stop.
constexpr int QUIT_WAIT_MS = 8000;
constexpr qint64 SECOND_MS = 1000;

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
void explain(RecordingResult& result, const QString& sentence, const RecorderTail& tail) {
    const QString lines = tail.last_lines(std::numeric_limits<int>::max());
    result.message = failure_message(sentence, summarize_ffmpeg_output(lines));
    result.details = lines;
}

}  // namespace

FfmpegRecorder::FfmpegRecorder(QObject* parent) : Recorder(parent) {
    setObjectName(QStringLiteral("recorder"));
    qRegisterMetaType<RecordingState>();
    qRegisterMetaType<RecordingResult>();
    // Armed for the next whole recorded second, so the display turns over on time with one
    // wake-up a second.
    clock_timer_ = new QTimer(this);
    clock_timer_->setSingleShot(true);
    clock_timer_->setTimerType(Qt::PreciseTimer);
    connect(clock_timer_, &QTimer::timeout, this, &FfmpegRecorder::tick_clock);
}

FfmpegRecorder::~FfmpegRecorder() {
    if (!process_ || process_->state() == QProcess::NotRunning) {
        return;
    }
    // Only reached when the owner goes without waiting for Finishing: keep the clip if ffmpeg
    // manages to finish it in time.
    process_->disconnect(this);
    resume_process(process_->processId());
    process_->write("q\n", 2);
    if (!process_->waitForFinished(QUIT_WAIT_MS)) {
        kill_child(*process_);
        process_->waitForFinished();
    }
}

qint64 FfmpegRecorder::recorded_ms() const {
    if (state_ == RecordingState::Recording && segment_.isValid()) {
        return banked_ms_ + segment_.elapsed();
    }
    return banked_ms_;
}

void FfmpegRecorder::refuse(const char* action) const {
    qWarning("Recorder: %s refused while %s", action, recording_state_name(state_));
}

void FfmpegRecorder::tick_clock() {
    const qint64 ms = recorded_ms();
    if (ms / SECOND_MS != last_reported_s_) {
        last_reported_s_ = ms / SECOND_MS;
        emit recorded_time_changed(ms);
    }
    if (state_ == RecordingState::Recording) {
        clock_timer_->start(static_cast<int>(SECOND_MS - ms % SECOND_MS));
    }
}

void FfmpegRecorder::set_state(RecordingState state) {
    if (state == state_) {
        return;
    }
    if (state_ == RecordingState::Recording) {
        banked_ms_ += segment_.isValid() ? segment_.elapsed() : 0;
        segment_.invalidate();
    }
    state_ = state;
    clock_timer_->stop();
    if (state == RecordingState::Recording) {
        segment_.start();
    }
    emit state_changed(state);
    last_reported_s_ = -1;
    tick_clock();
}

bool FfmpegRecorder::start(const RecordRequest& request) {
    if (state_ != RecordingState::Idle) {
        refuse("start");
        return false;
    }
    const std::optional<QRect> area = grab_area(request.region);
    if (!area) {
        const CaptureRegion& region = request.region;
        emit refused(
            QStringLiteral("The capture area X %1   Y %2   W %3   H %4 lies outside the desktop. "
                           "Move it onto the screen before recording.")
                .arg(region.x)
                .arg(region.y)
                .arg(region.width)
                .arg(region.height));
        return false;
    }

    RecordCommand command;
    command.ffmpeg = request.ffmpeg;
    command.platform = current_record_platform();
    command.display = record_display();
    command.frame_rate = request.frame_rate;
    command.audio = request.audio;
    command.audio_device = request.audio_device;
    command.show_pointer = request.show_pointer;
    command.area = *area;
    // The name is taken by creating the file, so a second start within this second (here or in
    // another Brimsnap) gets a suffix; ffmpeg's -y then writes over the empty file.
    try {
        command.output = reserve_file(
            request.folder,
            timestamp_name(request.prefix, QStringLiteral("mp4"), QDateTime::currentDateTime()));
    } catch (const FileError& error) {
        emit refused(error.message());
        return false;
    }

    const QStringList args = record_command(command);
    // A child object too, so tools and tests can find the running recorder.
    auto process = std::make_unique<QProcess>(this);
    process->setProgram(args.first());
    process->setArguments(args.mid(1));
    process->setStandardOutputFile(QProcess::nullDevice());
    prepare_child_process(*process);
    tail_.clear();
    QProcess* raw = process.get();
    connect(raw, &QProcess::readyReadStandardError, this,
            [this, raw] { tail_.append(raw->readAllStandardError()); });
    connect(raw, &QProcess::started, this, [this, raw] {
        if (state_ == RecordingState::Starting) {
            set_state(RecordingState::Recording);
        }
    });
    connect(raw, &QProcess::errorOccurred, this, [this, raw, program = args.first()](auto error) {
        if (error != QProcess::FailedToStart || process_.get() != raw) {
            return;
        }
        // No process ran, so no "finished" follows: this is the recording's end, and whoever
        // waits for it (a stop in Starting, the program's close) hears it as one.
        RecordingResult result;
        result.file = output_;
        result.message = QStringLiteral("Could not start the recorder \"%1\": %2")
                             .arg(QDir::toNativeSeparators(program), raw->errorString());
        raw->disconnect(this);
        process_.release()->deleteLater();
        remove_empty_file(output_);
        output_.clear();
        set_state(RecordingState::Idle);
        emit finished(result);
    });
    connect(raw, &QProcess::finished, this, [this, raw] {
        if (process_.get() == raw) {
            on_process_finished();
        }
    });
    process_ = std::move(process);
    output_ = command.output;
    delete_after_ = false;
    banked_ms_ = 0;
    segment_.invalidate();
    set_state(RecordingState::Starting);
    raw->start();
    return true;
}

bool FfmpegRecorder::pause() {
    if (state_ != RecordingState::Recording) {
        refuse("pause");
        return false;
    }
    if (!suspend_process(process_->processId())) {
        emit refused(QStringLiteral("Unable to pause the recording process."));
        return false;
    }
    set_state(RecordingState::Paused);
    return true;
}

bool FfmpegRecorder::resume() {
    if (state_ != RecordingState::Paused) {
        refuse("resume");
        return false;
    }
    if (!resume_process(process_->processId())) {
        emit refused(QStringLiteral("Unable to resume the recording process."));
        return false;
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
    if (state_ != RecordingState::Starting && state_ != RecordingState::Recording &&
        state_ != RecordingState::Paused) {
        refuse(delete_after ? "delete" : "stop");
        return false;
    }
    const bool started = state_ != RecordingState::Starting;
    delete_after_ = delete_after;
    set_state(RecordingState::Finishing);
    if (process_->state() == QProcess::NotRunning) {
        // Ended without its end reaching us: judge it from the loop, as any other end.
        QMetaObject::invokeMethod(this, &FfmpegRecorder::on_process_finished, Qt::QueuedConnection);
        return true;
    }
    StopSteps steps;
    if (started) {
        // A suspended recorder can't read the quit command.
        resume_process(process_->processId());
    } else {
        steps.quit_command.clear();  // ffmpeg reads no command before it runs
    }
    // Parented to the process, so it goes with it; its end reaches us as the process's own.
    auto* ending = new ProcessStop(*process_, steps, process_.get());
    ending->start();
    return true;
}

void FfmpegRecorder::on_process_finished() {
    if (!process_) {
        return;
    }
    tail_.append(process_->readAllStandardError());
    const bool asked = state_ == RecordingState::Finishing;
    const RecordingResult result = judge(asked);
    // This runs inside the process's own signal: it goes once control is back in the loop.
    process_->disconnect(this);
    process_.release()->deleteLater();
    if (asked && delete_after_ && QFileInfo::exists(output_)) {
        QFile::remove(output_);  // a clip that can't be deleted stays, without a message
    }
    if (result.outcome == RecordingResult::Outcome::Failed) {
        remove_empty_file(output_);  // it ended before writing anything
    }
    output_.clear();
    set_state(RecordingState::Idle);
    emit finished(result);
}

RecordingResult FfmpegRecorder::judge(bool asked) const {
    RecordingResult result;
    result.file = output_;
    const QString shown = QDir::toNativeSeparators(output_);
    if (!asked) {
        const bool crashed = process_->exitStatus() != QProcess::NormalExit;
        const QString how = crashed
                                ? QStringLiteral("crashed")
                                : QStringLiteral("exited with code %1").arg(process_->exitCode());
        result.outcome = RecordingResult::Outcome::Failed;
        explain(result,
                QStringLiteral("The recorder stopped on its own (%1) while recording to \"%2\".")
                    .arg(how, shown),
                tail_);
        return result;
    }
    if (delete_after_) {
        result.outcome = RecordingResult::Outcome::Deleted;
        return result;
    }
    // ffmpeg can exit cleanly having written nothing, or only a header (a sound input that
    // delivered nothing yet); only a clip that plays is a success.
    const QFileInfo clip(output_);
    QString failure;
    if (!clip.exists() || clip.size() == 0) {
        failure = QStringLiteral("The recording failed: no clip was written to \"%1\".");
    } else if (!mp4_has_track(output_)) {
        failure = QStringLiteral("The recording failed: \"%1\" holds no playable video.");
    }
    if (!failure.isEmpty()) {
        result.outcome = RecordingResult::Outcome::Failed;
        explain(result, failure.arg(shown), tail_);
        return result;
    }
    result.outcome = RecordingResult::Outcome::Saved;
    return result;
}

}  // namespace brimsnap
