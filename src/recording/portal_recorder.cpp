#include "recording/portal_recorder.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <cmath>

#include "recording/portal_region.h"

namespace brimsnap {

namespace {

// ffmpeg's name for the input the frames come in on.
const QString RAW_VIDEO = QStringLiteral("rawvideo");

QList<QRect> monitor_areas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        areas.append(screen->geometry());
    }
    return areas;
}

}  // namespace

PortalRecorder::PortalRecorder(const QString& bus_address, QObject* parent)
    : FfmpegRecorder(parent), bus_address_(bus_address) {
    // The stream is released with the recording: the desktop's sharing indicator goes with it.
    connect(this, &Recorder::state_changed, this, [this](RecordingState state) {
        if (state == RecordingState::Idle) {
            release();
        }
    });
}

PortalRecorder::~PortalRecorder() {
    release();
}

bool PortalRecorder::start(const RecordRequest& request) {
    if (state() != RecordingState::Idle) {
        refuse("start");
        return false;
    }
    const PortalMonitor monitor = portal_monitor(monitor_areas(), request.region);
    if (monitor.index < 0) {
        emit refused(monitor.error);
        return false;
    }
    const QScreen* screen = QGuiApplication::screens().at(monitor.index);
    const QRect area = screen->geometry();
    const double ratio = screen->devicePixelRatio();
    const QSize buffer(static_cast<int>(std::lround(area.width() * ratio)),
                       static_cast<int>(std::lround(area.height() * ratio)));
    crop_ = portal_buffer_crop(area, buffer, request.region);
    if (crop_.isEmpty()) {
        emit refused(outside_desktop_text(request.region));
        return false;
    }
    request_ = request;
    sharing_ended_ = false;
    counts_ = {};
    portal_ = make_screencast_portal(bus_address_);
    connect(portal_.get(), &ScreencastPortal::finished, this, &PortalRecorder::on_portal_started);
    connect(portal_.get(), &ScreencastPortal::session_closed, this,
            [this] { on_sharing_ended(tr("the desktop ended the screen sharing")); });
    asking_ = true;
    set_state(RecordingState::Starting);
    portal_->start({request.show_pointer, restore_token_});
    return true;
}

void PortalRecorder::on_portal_started(const ScreencastStart& started) {
    if (!asking_) {
        return;
    }
    asking_ = false;
    if (!started.ok) {
        if (started.error == screen_sharing_refused_text()) {
            end_unrecorded(RecordingResult::Outcome::Cancelled, started.error);
        } else {
            end_unrecorded(RecordingResult::Outcome::Failed, started.error);
        }
        return;
    }
    // The desktop may hand out a new token with each session; the last one is what it knows.
    if (!started.restore_token.isEmpty() && started.restore_token != restore_token_) {
        restore_token_ = started.restore_token;
        emit restore_token_changed(restore_token_);
    }
    frames_ = make_frame_source();
    connect(frames_.get(), &FrameSource::stream_ended, this, &PortalRecorder::on_sharing_ended);
    // No output yet: the first part's input is handed over when ffmpeg is started.
    if (!frames_->start({.pipewire_fd = started.pipewire_fd,
                         .node_id = started.node_id,
                         .crop = crop_,
                         .frame_rate = request_.frame_rate,
                         .output_fd = -1})) {
        end_unrecorded(RecordingResult::Outcome::Failed,
                       tr("The screen could not be read from PipeWire: %1").arg(frames_->error()));
        return;
    }
    if (!record(request_, QRect(QPoint(), crop_.size()), RAW_VIDEO)) {
        // The box has said why already.
        end_unrecorded(RecordingResult::Outcome::Cancelled,
                       QCoreApplication::translate("brimsnap", "Recording failed"));
    }
}

QStringList PortalRecorder::attach_input(QProcess& part, const RecordCommand& command) {
    const FrameInput input = connect_frame_input(part);
    if (frames_ != nullptr) {
        // The part before, if any, reads to the end of its input and finishes.
        frames_->set_output(input.write_fd);
    }
    // Stamped with the wall clock as they arrive, as the screen grabbers stamp theirs, so that
    // the parts' cuts and the sound line up the same way.
    return {QStringLiteral("-f"),
            RAW_VIDEO,
            QStringLiteral("-pix_fmt"),
            QStringLiteral("bgr0"),
            QStringLiteral("-video_size"),
            QStringLiteral("%1x%2").arg(command.area.width()).arg(command.area.height()),
            QStringLiteral("-framerate"),
            QString::number(command.frame_rate),
            QStringLiteral("-use_wallclock_as_timestamps"),
            QStringLiteral("1"),
            QStringLiteral("-i"),
            input.path};
}

void PortalRecorder::on_sharing_ended(const QString& reason) {
    if (sharing_ended_ || asking_) {
        return;
    }
    sharing_ended_ = true;
    if (state() != RecordingState::Recording && state() != RecordingState::Paused &&
        state() != RecordingState::Starting) {
        return;
    }
    // The last picture is repeated until the part has quit.
    note_warning(
        tr("Screen sharing ended (%1): the clip recorded until then is saved").arg(reason));
    FfmpegRecorder::stop();
}

bool PortalRecorder::stop() {
    if (asking_) {
        end_unrecorded(RecordingResult::Outcome::Cancelled, tr("Recording cancelled"));
        return true;
    }
    return FfmpegRecorder::stop();
}

bool PortalRecorder::stop_and_delete() {
    if (asking_) {
        end_unrecorded(RecordingResult::Outcome::Deleted, {});
        return true;
    }
    return FfmpegRecorder::stop_and_delete();
}

void PortalRecorder::end_unrecorded(RecordingResult::Outcome outcome, const QString& message) {
    asking_ = false;
    release();
    set_state(RecordingState::Finishing);
    set_state(RecordingState::Idle);
    RecordingResult result;
    result.outcome = outcome;
    result.message = message;
    emit finished(result);
}

void PortalRecorder::release() {
    // Let go later: this may run inside one of their own signals.
    if (frames_ != nullptr) {
        frames_->disconnect(this);
        frames_->stop();
        counts_ = frames_->counts();
        frames_.release()->deleteLater();
    }
    if (portal_ != nullptr) {
        portal_->disconnect(this);
        portal_->close();
        portal_.release()->deleteLater();
    }
}

}  // namespace brimsnap
