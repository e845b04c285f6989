#pragma once

#include <QRect>
#include <QString>
#include <memory>

#include "platform/pipewire_frames.h"
#include "platform/screencast_portal.h"
#include "recording/ffmpeg_recorder.h"

namespace brimsnap {

// Records a Wayland desktop: the screen-sharing portal shares the monitor under the region, its
// PipeWire frames are cropped to the region and handed to each ffmpeg part as raw video, and
// everything else (parts, pause, stop, the join, recovery, sound) is FfmpegRecorder's. Starting
// covers the portal's answer, the desktop's picker included.
class PortalRecorder : public FfmpegRecorder {
    Q_OBJECT

  public:
    // bus_address: a D-Bus bus in place of the session bus (for tests).
    explicit PortalRecorder(const QString& bus_address = {}, QObject* parent = nullptr);
    ~PortalRecorder() override;
    PortalRecorder(const PortalRecorder&) = delete;
    PortalRecorder& operator=(const PortalRecorder&) = delete;
    PortalRecorder(PortalRecorder&&) = delete;
    PortalRecorder& operator=(PortalRecorder&&) = delete;

    // The desktop's token for the monitor shared last: with it the picker is not shown again.
    QString restore_token() const { return restore_token_; }
    void set_restore_token(const QString& token) { restore_token_ = token; }
    // What the stream gave and what reached ffmpeg, for this recording or the last.
    FrameStreamCounts frame_counts() const { return counts_; }

    bool start(const RecordRequest& request) override;
    bool stop() override;
    bool stop_and_delete() override;

  signals:
    void restore_token_changed(const QString& token);

  protected:
    QStringList attach_input(QProcess& part, const RecordCommand& command) override;

  private:
    void on_portal_started(const ScreencastStart& started);
    void on_sharing_ended(const QString& reason);
    // Back to Idle from Starting with nothing recorded.
    void end_unrecorded(RecordingResult::Outcome outcome, const QString& message);
    void release();

    QString bus_address_;
    std::unique_ptr<ScreencastPortal> portal_;
    std::unique_ptr<FrameSource> frames_;
    RecordRequest request_;
    QRect crop_;           // the stream's buffer pixels that are recorded
    bool asking_ = false;  // the portal has not answered yet
    bool sharing_ended_ = false;
    QString restore_token_;
    FrameStreamCounts counts_;
};

}  // namespace brimsnap
