#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "recording/recorder.h"
#include "shell/dialogs.h"
#include "shell/status.h"
#include "tooling/tool_discovery.h"

namespace brimsnap {

class CaptureForm;
class Countdown;
class DeviceListing;
class ControlPanel;
class FfmpegRecorder;
class GifExporter;
class GifForm;
class MiniToolbar;
class RegionOverlay;
struct GifExportResult;

// Creates the program's components and connects them: the forms, the recorder, the GIF
// exporter and the three windows (panel, region overlay, mini toolbar). Components are its
// QObject children or top-level windows, named for tests to find.
class BrimsnapApp : public QObject {
    Q_OBJECT

  public:
    // dialogs: nullptr means the real Qt dialogs. Throws FolderError, having shown the error
    // box, when a default output folder can't be created.
    // tools: a discovery main() started early; nullptr starts one here.
    explicit BrimsnapApp(std::unique_ptr<Dialogs> dialogs = nullptr,
                         std::unique_ptr<ToolDiscovery> tools = nullptr);
    ~BrimsnapApp() override;

    BrimsnapApp(const BrimsnapApp&) = delete;
    BrimsnapApp& operator=(const BrimsnapApp&) = delete;

    // Runs the event loop until the program is closed; returns its exit code.
    int run();

  private:
    void connect_components();
    void set_status(const QString& text, StatusLevel level);
    QString startup_status() const;
    bool require_ffmpeg();

    void show_overlay();
    void preset_region(int width, int height);
    void start_recording();
    void toggle_pause_recording();
    void stop_recording();
    void delete_recording();
    void on_recording_state(RecordingState state);
    void on_recording_finished(const RecordingResult& result);
    void connect_countdown();
    void cancel_countdown();
    void on_countdown_over(bool cancelled);

    void select_video();
    // What Browse does with the chosen file: the GIF Studio's source, with its name and length.
    void use_video_source(const QString& path);
    // The clip just recorded becomes the GIF Studio's source.
    void make_gif();
    void export_gif();
    void on_export_finished(const GifExportResult& result);

    // Lists the audio inputs again on the event loop, then refills the device list and says in
    // the status what it found.
    void refresh_audio_devices();
    void browse_output_dir();
    void browse_gif_dir();
    void on_close();
    void quit_now();

    QString ffmpeg_path_;          // "" = none
    QString ffprobe_;              // "" = none
    QString audio_listing_error_;  // why the start-up listing failed; "" when it ran
    DeviceListing* audio_refresh_ = nullptr;
    bool closing_ = false;
    RecordingState previous_state_ = RecordingState::Idle;
    RecordRequest counted_request_;  // what the recorder gets when the countdown reaches zero
    QString last_clip_;              // the last clip saved, for "Make GIF"

    CaptureForm* capture_form_ = nullptr;
    GifForm* gif_form_ = nullptr;
    FfmpegRecorder* recorder_ = nullptr;
    Countdown* countdown_ = nullptr;
    GifExporter* exporter_ = nullptr;
    std::unique_ptr<ControlPanel> panel_;
    std::unique_ptr<RegionOverlay> overlay_;
    std::unique_ptr<MiniToolbar> toolbar_;
    std::unique_ptr<Dialogs> dialogs_;
};

// Runs the program on an existing QApplication. Returns the process's exit code; a start-up
// that can't go on (no output folders) has shown its error box and returns 1.
int brimsnap_main(std::unique_ptr<Dialogs> dialogs = nullptr,
                  std::unique_ptr<ToolDiscovery> tools = nullptr);

}  // namespace brimsnap
