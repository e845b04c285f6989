#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "recording/clip_check.h"
#include "recording/mini_toolbar.h"
#include "recording/process_suspension.h"
#include "recording/record_command.h"
#include "recording/recorder_platform.h"
#include "recording/recorder_tail.h"
#include "recording/region_overlay.h"
#include "shell/app.h"
#include "shell/helpers.h"
#include "tooling/child_process.h"
#include "tooling/ffmpeg_errors.h"
#include "tooling/process_stop.h"

namespace brimsnap {

namespace {

constexpr int QUIT_WAIT_MS = 8000;
// A SIGTERMed ffmpeg writes its trailer within a second; a slow disk may need more.
constexpr int TERMINATE_WAIT_MS = 5000;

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

struct FailureBox {
    QString text;
    QString details;
};

// The sentence, then the recorder's reason and last error lines; its whole tail behind the box.
FailureBox with_tail(const QString& message, const RecorderTail& tail) {
    const QString lines = tail.last_lines(std::numeric_limits<int>::max());
    return {failure_message(message, summarize_ffmpeg_output(lines)), lines};
}

}  // namespace

void BrimsnapApp::start_recording() {
    if (record_process || finishing_recording_) {
        dialogs().show_info(QStringLiteral("A recording is already running."));
        return;
    }
    if (!require_ffmpeg()) {
        return;
    }
    QString folder;
    try {
        folder = ensure_dir(output_dir.text());
    } catch (const FolderError& error) {
        dialogs().show_error(error.message());
        return;
    }
    const CaptureRegion region = capture_region.normalized();
    qint64 typed_fps = 0;
    if (!read_whole(record_fps, typed_fps)) {
        return;
    }

    RecordCommand command;
    command.ffmpeg = ffmpeg_path;
    command.platform = current_record_platform();
    command.display = record_display();
    command.frame_rate = bounded_frame_rate(typed_fps);
    command.audio = audio_enabled.flag();
    if (command.audio) {
        command.audio_device = audio_device.text().trimmed();
        if (command.audio_device.isEmpty()) {
            dialogs().show_error(
                QStringLiteral("Select an audio device before recording with sound."));
            return;
        }
    }
    const std::optional<QRect> area = grab_area(region);
    if (!area) {
        dialogs().show_error(
            QStringLiteral("The capture area X %1   Y %2   W %3   H %4 lies outside the desktop. "
                           "Move it onto the screen before recording.")
                .arg(region.x)
                .arg(region.y)
                .arg(region.width)
                .arg(region.height));
        return;
    }
    command.area = *area;
    // The name is taken by creating the file, so a second start within this second (here or in
    // another Brimsnap) gets a suffix; ffmpeg's -y then writes over the empty file.
    try {
        command.output =
            reserve_file(folder, _timestamp_name(record_name.text(), QStringLiteral("mp4")));
    } catch (const FileError& error) {
        dialogs().show_error(error.message());
        return;
    }

    const QStringList args = record_command(command);
    auto process = std::make_unique<QProcess>();
    process->setProgram(args.first());
    process->setArguments(args.mid(1));
    process->setStandardOutputFile(QProcess::nullDevice());
    prepare_child_process(*process);
    record_tail->clear();
    QProcess* raw = process.get();
    connect(raw, &QProcess::readyReadStandardError, this,
            [this, raw] { record_tail->append(raw->readAllStandardError()); });
    connect(raw, &QProcess::finished, this, [this, raw] {
        if (record_process.get() == raw) {
            _on_recorder_ended();
        }
    });
    process->start();
    if (!process->waitForStarted()) {
        const QString reason = process->errorString();
        process->disconnect(this);
        remove_empty_file(command.output);
        dialogs().show_error(QStringLiteral("Could not start the recorder \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(args.first()), reason));
        return;
    }

    record_process = std::move(process);
    current_recording_file = command.output;
    record_paused = false;

    overlay->show();
    _apply_recording_visuals();
    mini_toolbar->show();
    collapse_panel();
    _set_status(QStringLiteral("Recording to ") + QFileInfo(command.output).fileName(),
                QStringLiteral("record"));
}

void BrimsnapApp::toggle_pause_recording() {
    if (!record_process) {
        return;
    }
    const qint64 pid = record_process->processId();
    if (record_paused) {
        if (!resume_process(pid)) {
            dialogs().show_error(QStringLiteral("Unable to resume the recording process."));
            return;
        }
        record_paused = false;
        _apply_recording_visuals();
        _set_status(QStringLiteral("Recording resumed"), QStringLiteral("record"));
    } else {
        if (!suspend_process(pid)) {
            dialogs().show_error(QStringLiteral("Unable to pause the recording process."));
            return;
        }
        record_paused = true;
        _apply_recording_visuals();
        _set_status(QStringLiteral("Recording paused"), QStringLiteral("pause"));
    }
}

void BrimsnapApp::_finish_recording(bool delete_after) {
    // A second stop, delete or close while the first one waits for the recorder.
    if (finishing_recording_) {
        return;
    }
    if (!record_process) {
        _set_status(QStringLiteral("Ready"));
        return;
    }
    std::unique_ptr<QProcess> process = std::move(record_process);
    const QString file = current_recording_file;
    record_paused = false;
    // From here on its end is asked for: no longer a failure to report.
    process->disconnect(this);

    if (process->state() != QProcess::NotRunning) {
        // A suspended recorder can't read the quit command.
        resume_process(process->processId());
    }
    // The interface keeps answering while the recorder finishes its file.
    finishing_recording_ = true;
    {
        StopSteps steps;
        steps.quit_wait_ms = QUIT_WAIT_MS;
        steps.terminate_wait_ms = TERMINATE_WAIT_MS;
        ProcessStop stop(*process, steps);
        QEventLoop loop;
        connect(&stop, &ProcessStop::ended, &loop, &QEventLoop::quit);
        stop.start();
        if (!stop.has_ended()) {
            loop.exec();
        }
        // An application-wide quit ends every event loop at once; the clip still comes first.
        while (!stop.has_ended()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    finishing_recording_ = false;
    record_tail->append(process->readAllStandardError());
    process.reset();

    if (delete_after && QFileInfo::exists(file)) {
        QFile::remove(file);  // a clip that can't be deleted stays, without a message
    }
    current_recording_file.clear();
    mini_toolbar->hide();
    _apply_recording_visuals();
    expand_panel();
    if (delete_after) {
        _set_status(QStringLiteral("Recording deleted"));
        return;
    }
    // ffmpeg can exit cleanly having written nothing, or only a header (a sound input that
    // delivered nothing yet); only a clip that plays is a success.
    const QFileInfo clip(file);
    QString failure;
    if (!clip.exists() || clip.size() == 0) {
        failure = QStringLiteral("The recording failed: no clip was written to \"%1\".");
    } else if (!mp4_has_track(file)) {
        failure = QStringLiteral("The recording failed: \"%1\" holds no playable video.");
    }
    if (!failure.isEmpty()) {
        remove_empty_file(file);
        _set_status(QStringLiteral("Recording failed"));
        const FailureBox box = with_tail(failure.arg(QDir::toNativeSeparators(file)), *record_tail);
        dialogs().show_error(box.text, box.details);
        return;
    }
    _set_status(QStringLiteral("Recording stopped"));
}

void BrimsnapApp::_on_recorder_ended() {
    // The recorder ended without being asked: deleteLater, since this runs inside its signal.
    QProcess* process = record_process.release();
    record_tail->append(process->readAllStandardError());
    process->disconnect(this);
    process->deleteLater();
    const QString file = current_recording_file;
    const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    record_paused = false;
    current_recording_file.clear();
    mini_toolbar->hide();
    _apply_recording_visuals();
    expand_panel();
    _set_status(QStringLiteral("Recording failed"));
    const QString how =
        code < 0 ? QStringLiteral("crashed") : QStringLiteral("exited with code %1").arg(code);
    remove_empty_file(file);  // it ended before writing anything
    const FailureBox box =
        with_tail(QStringLiteral("The recorder stopped on its own (%1) while recording to \"%2\".")
                      .arg(how, QDir::toNativeSeparators(file)),
                  *record_tail);
    dialogs().show_error(box.text, box.details);
}

void BrimsnapApp::stop_recording() {
    _finish_recording(false);
}

void BrimsnapApp::delete_recording() {
    if (finishing_recording_) {
        return;
    }
    if (!record_process) {
        _set_status(QStringLiteral("No active recording to delete"));
        return;
    }
    if (dialogs().ask_yes_no(QStringLiteral("Stop this recording and delete the clip file?"))) {
        _finish_recording(true);
    }
}

void BrimsnapApp::_apply_recording_visuals() {
    if (record_paused) {
        record_indicator.set(QStringLiteral("PAUSED"));
        overlay->set_state(true, true);
    } else if (record_process) {
        record_indicator.set(QStringLiteral("RECORDING"));
        overlay->set_state(true, false);
    } else {
        record_indicator.set(QStringLiteral("ARMED"));
        overlay->set_state(false, false);
    }
    mini_toolbar->refresh(record_paused);
}

}  // namespace brimsnap
