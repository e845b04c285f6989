#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "recording/capture_region.h"
#include "shell/bound_value.h"
#include "shell/dialogs.h"
#include "shell/log_queue.h"
#include "tooling/ffmpeg_tools.h"
#include "tooling/tool_discovery.h"

class QLabel;
class QProcess;
class QPushButton;
class QStackedLayout;
class QTimer;
class QWidget;
class QComboBox;

namespace brimsnap {

class RegionOverlay;
class MiniToolbar;
class GifExportWorker;
class RecorderTail;
class DeviceListing;

// The one controller: owns every window, the recorder, the export worker, the status queue and
// every bound value. Its operations are defined in the folder of the area they belong to.
class BrimsnapApp : public QObject {
    Q_OBJECT

  public:
    // dialogs: nullptr means the real Qt dialogs. Throws FolderError when a default output
    // folder can't be created.
    // tools: a discovery main() started early; nullptr starts one here.
    explicit BrimsnapApp(QWidget* root, std::unique_ptr<Dialogs> dialogs = nullptr,
                         std::unique_ptr<ToolDiscovery> tools = nullptr);
    ~BrimsnapApp() override;

    BrimsnapApp(const BrimsnapApp&) = delete;
    BrimsnapApp& operator=(const BrimsnapApp&) = delete;

    // --- shell (src/shell/app.cpp) ---
    void _set_status(const QString& message, const QString& level = QStringLiteral("info"));
    void _append_log(const QString& message, const QString& level = QStringLiteral("info"));
    void _poll_log_queue();
    bool require_ffmpeg();
    void on_close();
    QString _timestamp_name(const QString& prefix, const QString& extension) const;
    // The status main() sets once the controller is built.
    QString startup_status() const;
    // Lists the audio inputs again on the event loop, then refills the device list (keeping the
    // chosen device while it is still listed) and says in the status what it found. Returns the
    // running listing, whose finished() comes after that update; nullptr without FFmpeg (the
    // require_ffmpeg box has been shown).
    DeviceListing* refresh_audio_devices();
    Dialogs& dialogs() { return *dialogs_; }
    // Reads a number from a bound value; on text that is no number shows the error box and
    // returns false, and the calling action stops.
    bool read_whole(const BoundValue& value, qint64& out);
    bool read_real(const BoundValue& value, double& out);

    // --- region (src/recording/region_actions.cpp) ---
    void show_overlay();
    void _on_region_changed(const CaptureRegion& region);
    void _update_region_text(const CaptureRegion& region);
    void _preset_region(int width, int height);

    // --- recording (src/recording/recording_session.cpp) ---
    void start_recording();
    void toggle_pause_recording();
    void _finish_recording(bool delete_after);
    void stop_recording();
    void delete_recording();
    void _apply_recording_visuals();
    // The recorder ended without being asked: back to idle, and say why with its last words.
    void _on_recorder_ended();

    // --- GIF (src/gif/gif_export.cpp, src/gif/source_selection.cpp) ---
    void export_gif();
    void select_video();
    QString _format_start_label(double value) const;

    // --- panel (src/ui/) ---
    void _configure_styles();
    void _build_ui();
    void _place_panel();
    void _intro_animation();
    void animate_panel_to(double target_x);
    void expand_panel();
    void collapse_panel();
    void toggle_panel();
    void show_view(const QString& name);
    void _build_capture_view(QWidget* parent);
    void _build_gif_view(QWidget* parent);
    // Fills the device list of the capture view from audio_devices (called once the start-up
    // listing is in, before the first show).
    void _apply_audio_devices();
    void browse_output_dir();
    void browse_gif_dir();
    // A row of a card: label, entry bound to variable, and a "Browse" button only when browse is
    // given. Returns the row.
    QWidget* _labeled_entry(QWidget* parent, const QString& label, BoundValue& variable,
                            const std::function<void()>& browse = {});
    // A row of a card: label, continuous slider over [low, high], and the value text, which
    // formatter rewrites on every write of variable. Returns the row.
    QWidget* _slider_row(QWidget* parent, const QString& label, BoundValue& variable, double low,
                         double high, const std::function<QString(const BoundValue&)>& formatter);
    // One step of the slide toward slide_target; schedules the next while it is not there.
    void _slide_step();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  public:
    // --- plain fields ---
    QWidget* root;
    QString ffmpeg_path;  // "" = none
    QString ffprobe;      // "" = none
    QStringList audio_devices;
    std::unique_ptr<QProcess> record_process;
    bool record_paused = false;
    QString current_recording_file;  // "" = none
    std::unique_ptr<GifExportWorker> worker_thread;
    LogQueue log_queue;
    double video_duration = 0.0;
    CaptureRegion capture_region;
    std::unique_ptr<RegionOverlay> overlay;
    std::unique_ptr<MiniToolbar> mini_toolbar;

    // --- bound values ---
    BoundValue output_dir;
    BoundValue record_name;
    BoundValue record_fps;
    BoundValue audio_enabled;
    BoundValue audio_device;
    BoundValue status_text;
    BoundValue region_text;
    BoundValue record_indicator;
    BoundValue gif_dir;
    BoundValue selected_video;
    BoundValue gif_name;
    BoundValue trim_start;
    BoundValue trim_duration;
    BoundValue frame_ms;
    BoundValue gif_width;
    BoundValue gif_colors;
    BoundValue gif_saturation;
    BoundValue fade_in;
    BoundValue fade_out;
    BoundValue loop_forever;

    // --- panel geometry and widgets (src/ui/panel.cpp) ---
    int panel_width = 440;
    int visible_tab_width = 58;
    int panel_height = 760;
    int panel_y = 40;
    int panel_x_expanded = 0;
    int panel_x_collapsed = 0;
    double panel_x_current = 0.0;
    bool panel_expanded = false;
    // The slide's single-shot step timer (owned by the controller); active while a step is
    // pending.
    QTimer* slide_after_id = nullptr;
    int slide_target = 0;
    QWidget* edge_tab = nullptr;
    QLabel* edge_status = nullptr;
    QWidget* content = nullptr;
    QPushButton* capture_tab_button = nullptr;
    QPushButton* gif_tab_button = nullptr;
    QWidget* view_host = nullptr;
    QStackedLayout* view_stack = nullptr;
    QWidget* capture_view = nullptr;
    QWidget* gif_view = nullptr;
    QComboBox* audio_combo = nullptr;
    QLabel* audio_note = nullptr;

    // --- recorder bookkeeping (src/recording/) ---
    std::unique_ptr<RecorderTail> record_tail;

  private:
    void _compute_panel_geometry();
    bool _guard_read(const std::function<void()>& read);
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<ToolDiscovery> tools_;
    QString audio_listing_error_;  // why the start-up listing failed; "" when it ran
    QPointer<DeviceListing> audio_refresh_;
    QTimer* poll_timer_ = nullptr;
    bool closing_ = false;
    // True while _finish_recording waits for the recorder to end.
    bool finishing_recording_ = false;
};

// Runs the program on an existing QApplication: builds the controller on a new root window,
// sets the start-up status and runs the event loop. Returns the process's exit code; a
// start-up that can't go on (no output folders) has shown its error box and returns 1.
int brimsnap_main(std::unique_ptr<Dialogs> dialogs = nullptr,
                  std::unique_ptr<ToolDiscovery> tools = nullptr);

}  // namespace brimsnap
