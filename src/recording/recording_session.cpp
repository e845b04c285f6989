#include "recording/recording_session.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "platform/platform_texts.h"
#include "recording/capture_form.h"
#include "recording/clip_status.h"
#include "recording/countdown.h"
#include "tooling/ffmpeg_tools.h"

namespace brimsnap {

namespace {

SessionPhase phase_of(RecordingState state) {
    switch (state) {
        case RecordingState::Idle:
            return SessionPhase::Idle;
        case RecordingState::Starting:
            return SessionPhase::Starting;
        case RecordingState::Recording:
            return SessionPhase::Recording;
        case RecordingState::Paused:
            return SessionPhase::Paused;
        case RecordingState::Finishing:
            return SessionPhase::Finishing;
    }
    return SessionPhase::Idle;
}

}  // namespace

const char* session_phase_name(SessionPhase phase) {
    return phase == SessionPhase::Counting ? "Counting"
                                           : recording_state_name(SessionState{phase}.recording());
}

RecordingState SessionState::recording() const {
    switch (phase) {
        case SessionPhase::Idle:
        case SessionPhase::Counting:
            return RecordingState::Idle;
        case SessionPhase::Starting:
            return RecordingState::Starting;
        case SessionPhase::Recording:
            return RecordingState::Recording;
        case SessionPhase::Paused:
            return RecordingState::Paused;
        case SessionPhase::Finishing:
            return RecordingState::Finishing;
    }
    return RecordingState::Idle;
}

RecordingSession::RecordingSession(CaptureForm& form, std::unique_ptr<Recorder> recorder,
                                   SessionSetup setup, QObject* parent)
    : QObject(parent), form_(form), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("recording_session"));
    qRegisterMetaType<SessionState>();
    recorder_ = recorder.release();
    recorder_->setParent(this);
    countdown_ = new Countdown(this, setup_.countdown_step_ms);

    connect(recorder_, &Recorder::state_changed, this, &RecordingSession::on_recorder_state);
    connect(recorder_, &Recorder::finished, this, &RecordingSession::on_recorder_finished);
    connect(recorder_, &Recorder::refused, this,
            [this](const QString& message) { emit error(message, {}); });
    connect(recorder_, &Recorder::warning, this,
            [this](const QString& text) { emit status(text, StatusLevel::Record); });
    connect(countdown_, &Countdown::tick, this, &RecordingSession::refresh_state);
    connect(countdown_, &Countdown::finished, this, [this] { on_countdown_over(false); });
    connect(countdown_, &Countdown::cancelled, this, [this] { on_countdown_over(true); });
    // Made after the connections above, so the box about space comes after the clip's status.
    disk_guard_ = new DiskSpaceGuard(*recorder_, setup_.disk_limits, this);
    connect(disk_guard_, &DiskSpaceGuard::space_low, this, &RecordingSession::stop);
    connect(disk_guard_, &DiskSpaceGuard::stopped_for_space, this,
            [this](const QString& text) { emit error(text, {}); });
}

QString RecordingSession::startup_status(const QString& listing_error) const {
    if (setup_.ffmpeg.isEmpty()) {
        return QCoreApplication::translate("brimsnap", "FFmpeg missing");
    }
    if (setup_.kind == SessionKind::Wayland && !setup_.screen_portal) {
        return wayland_status();
    }
    if (!listing_error.isEmpty()) {
        return audio_listing_failed_status(listing_error);
    }
    if (form_.audio_devices().isEmpty()) {
        return QString::fromUtf8(platform_texts().no_audio_input_status);
    }
    return QCoreApplication::translate("brimsnap", "Ready to capture clips and forge GIFs.");
}

void RecordingSession::refresh_state() {
    SessionState now;
    if (countdown_->state() == CountdownState::Counting) {
        now = {SessionPhase::Counting, countdown_->seconds_left()};
    } else if (start_pending_) {
        now.phase = SessionPhase::Starting;
    } else {
        now.phase = phase_of(recorder_->state());
    }
    if (now == state_) {
        return;
    }
    state_ = now;
    emit state_changed(state_);
}

void RecordingSession::refuse(const char* action) const {
    qWarning("RecordingSession: %s refused while %s", action, session_phase_name(state_.phase));
}

bool RecordingSession::ask(const QString& text, bool yes_by_default) const {
    return question_ ? question_(text, yes_by_default) : yes_by_default;
}

bool RecordingSession::require_ffmpeg() {
    if (!setup_.ffmpeg.isEmpty() && QFileInfo::exists(setup_.ffmpeg)) {
        return true;
    }
    emit error(QString::fromUtf8(platform_texts().ffmpeg_not_found), {});
    return false;
}

void RecordingSession::start(const CaptureRegion& region) {
    // The last clip is still being finished: Start is greyed out then, and a shortcut or a
    // second click that gets through is let go without a box.
    if (state_.phase == SessionPhase::Finishing) {
        qInfo("Start while the last clip is finishing: ignored");
        return;
    }
    if (state_.phase != SessionPhase::Idle) {
        emit info(QCoreApplication::translate("brimsnap", "A recording is already running."));
        return;
    }
    if (!require_ffmpeg()) {
        return;
    }
    if (setup_.kind == SessionKind::Wayland && !setup_.screen_portal && !consent_given_) {
        if (!ask(wayland_recording_question(), true)) {
            return;
        }
        consent_given_ = true;
    }
    const FormResult<RecordRequest> read = form_.read(setup_.ffmpeg, region);
    if (!read.value) {
        emit error(read.error, {});
        return;
    }
    if (const std::optional<QString> refusal = disk_guard_->check_start(read.value->folder)) {
        emit error(*refusal, {});
        return;
    }
    begin(*read.value);
}

void RecordingSession::begin(const RecordRequest& request) {
    const int seconds = form_.countdown_seconds();
    if (seconds <= 0) {
        recorder_->start(request);
        return;
    }
    counted_request_ = request;
    // The status stays until the recorder runs, but the last clip's offer is over.
    emit clip_offered({});
    countdown_->start(seconds);
    emit capture_windows(true);
    recorder_->prepare(request);
}

void RecordingSession::toggle(const CaptureRegion& region) {
    // During a countdown the key stops it, as Stop does.
    if (state_.phase == SessionPhase::Idle) {
        start(region);
    } else {
        stop();
    }
}

void RecordingSession::toggle_pause() {
    if (state_.phase == SessionPhase::Recording) {
        pause();
    } else if (state_.phase == SessionPhase::Paused) {
        resume();
    } else {
        refuse("pause");
    }
}

bool RecordingSession::pause() {
    if (state_.phase != SessionPhase::Recording) {
        refuse("pause");
        return false;
    }
    return recorder_->pause();
}

bool RecordingSession::resume() {
    if (state_.phase != SessionPhase::Paused) {
        refuse("resume");
        return false;
    }
    return recorder_->resume();
}

void RecordingSession::cancel_countdown() {
    if (state_.phase == SessionPhase::Counting) {
        countdown_->cancel();
    }
}

void RecordingSession::stop() {
    switch (state_.phase) {
        case SessionPhase::Counting:
            countdown_->cancel();
            break;
        case SessionPhase::Idle:
            emit status(QCoreApplication::translate("brimsnap", "Ready"), StatusLevel::Info);
            break;
        case SessionPhase::Finishing:
            refuse("stop");
            break;
        case SessionPhase::Starting:
            if (start_pending_) {
                end_countdown();
                break;
            }
            recorder_->stop();
            break;
        case SessionPhase::Recording:
        case SessionPhase::Paused:
            recorder_->stop();
            break;
    }
}

void RecordingSession::delete_recording() {
    switch (state_.phase) {
        case SessionPhase::Counting:
            // Before the recorder runs there is no clip to ask about.
            countdown_->cancel();
            return;
        case SessionPhase::Starting:
            if (start_pending_) {
                end_countdown();
                return;
            }
            break;
        case SessionPhase::Idle:
            emit status(QCoreApplication::translate("brimsnap", "No active recording to delete"),
                        StatusLevel::Info);
            return;
        case SessionPhase::Finishing:
            refuse("delete");
            return;
        case SessionPhase::Recording:
        case SessionPhase::Paused:
            break;
    }
    // Paused while the user decides, so the clip doesn't go on without them; No resumes it.
    const bool was_recording = state_.phase == SessionPhase::Recording;
    if (was_recording && !recorder_->pause()) {
        return;
    }
    if (ask(QCoreApplication::translate("brimsnap",
                                        "Stop this recording and delete the clip file?"),
            false)) {
        recorder_->stop_and_delete();
    } else if (was_recording && state_.phase == SessionPhase::Paused) {
        recorder_->resume();
    }
}

bool RecordingSession::end_for_quit() {
    cancel_countdown();
    if (start_pending_) {
        end_countdown();
    }
    // A recording is finished and its clip kept.
    if (state_.phase == SessionPhase::Starting || state_.phase == SessionPhase::Recording ||
        state_.phase == SessionPhase::Paused) {
        recorder_->stop();
    }
    return state_.phase != SessionPhase::Idle;
}

void RecordingSession::on_recorder_state(RecordingState state) {
    const SessionPhase was = state_.phase;
    refresh_state();
    switch (state) {
        case RecordingState::Recording:
            if (was == SessionPhase::Paused) {
                emit status(QCoreApplication::translate("brimsnap", "Recording resumed"),
                            StatusLevel::Record);
                break;
            }
            emit capture_windows(true);
            emit status(QCoreApplication::translate("brimsnap", "Recording to ") +
                            QFileInfo(recorder_->output_path()).fileName(),
                        StatusLevel::Record);
            break;
        case RecordingState::Paused:
            emit status(QCoreApplication::translate("brimsnap", "Recording paused"),
                        StatusLevel::Pause);
            break;
        case RecordingState::Finishing:
            emit status(QCoreApplication::translate("brimsnap", "Finishing clip..."),
                        StatusLevel::Info);
            break;
        case RecordingState::Idle:
            emit capture_windows(false);
            break;
        case RecordingState::Starting:
            break;
    }
}

void RecordingSession::on_recorder_finished(const RecordingResult& result) {
    switch (result.outcome) {
        case RecordingResult::Outcome::Saved:
            if (result.warning.isEmpty()) {
                emit status(saved_clip_status(result.file, result.recorded_ms,
                                              QFileInfo(result.file).size()),
                            StatusLevel::Info);
            } else {
                emit status(result.warning, StatusLevel::Info);
                emit info(result.warning);
            }
            emit clip_offered(result.file);
            break;
        case RecordingResult::Outcome::Deleted:
            emit status(QCoreApplication::translate("brimsnap", "Recording deleted"),
                        StatusLevel::Info);
            break;
        case RecordingResult::Outcome::Cancelled:
            emit status(result.message, StatusLevel::Info);
            emit capture_windows(false);
            break;
        case RecordingResult::Outcome::Failed:
            emit status(QCoreApplication::translate("brimsnap", "Recording failed"),
                        StatusLevel::Info);
            // After a countdown the bar is up even when the recorder never got going.
            emit capture_windows(false);
            emit error(result.warning.isEmpty()
                           ? result.message
                           : result.message + QStringLiteral("\n\n") + result.warning,
                       result.details);
            break;
    }
    emit finished(result);
}

void RecordingSession::on_countdown_over(bool cancelled) {
    if (cancelled) {
        end_countdown();
        return;
    }
    // The recorder starts on the loop's next turn, once what the screen shows at zero (the
    // number gone, the recording look) is drawn: with a prepared recorder the clip begins at
    // that instant, and what zero looked like is its first frame.
    start_pending_ = true;
    refresh_state();
    QMetaObject::invokeMethod(this, &RecordingSession::start_counted, Qt::QueuedConnection);
}

void RecordingSession::start_counted() {
    if (!start_pending_) {
        return;
    }
    start_pending_ = false;
    // The bar stays up into the recording; a refused start takes it down again.
    if (!recorder_->start(counted_request_)) {
        refresh_state();
        emit capture_windows(false);
    }
}

void RecordingSession::end_countdown() {
    start_pending_ = false;
    recorder_->discard_prepared();
    refresh_state();
    emit capture_windows(false);
    emit status(tr("Countdown cancelled"), StatusLevel::Info);
}

}  // namespace brimsnap
