#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "app/dialogs.h"
#include "app/settings_store.h"
#include "base/status.h"
#include "recording/recording_session.h"

namespace brimsnap {

class CaptureForm;
class DeviceListing;
class ControlPanel;
class GifExporter;
class GifForm;
class GlobalShortcuts;
class InputHooks;
class InputOverlay;
class MiniToolbar;
class RegionOverlay;
class SingleInstance;
struct AudioListing;
struct GifExportResult;

// What main() gives the program beyond its dialogs.
struct AppSetup {
    // Where the settings are remembered; nullptr: nothing is loaded or saved.
    std::unique_ptr<SettingsStore> settings;
    // A later launch's request brings the panel forward; nullptr: none is heard.
    SingleInstance* instance = nullptr;
};

// Creates the program's components and connects them: the forms, the recording session, the GIF
// exporter and the three windows (panel, region overlay, mini toolbar). Components are its
// QObject children or top-level windows, named for tests to find.
class BrimsnapApp : public QObject {
    Q_OBJECT

  public:
    // dialogs: nullptr means the real Qt dialogs. Throws FolderError, having shown the error
    // box, when a default output folder can't be created. The panel is shown at once; the audio
    // inputs are listed on the event loop and fill the device list when they come in.
    explicit BrimsnapApp(std::unique_ptr<Dialogs> dialogs = nullptr, AppSetup setup = {});
    ~BrimsnapApp() override;

    BrimsnapApp(const BrimsnapApp&) = delete;
    BrimsnapApp& operator=(const BrimsnapApp&) = delete;

    // Runs the event loop until the program is closed; returns its exit code.
    int run();
    // As closing the panel: a recording is finished and kept, then the program quits.
    void close() { on_close(); }

  private:
    void connect_components();
    void connect_session();
    void render_session(const SessionState& state);
    // The clicks and keys are heard and drawn only while recording, and only when asked for.
    void show_input(RecordingState state);
    void set_status(const QString& text, StatusLevel level);
    bool require_ffmpeg();

    void show_overlay();
    void preset_region(int width, int height);
    void show_toolbar();

    void select_video();
    // Probes the file and makes it the GIF Studio's source: name, duration, slider ranges; the
    // preview of an earlier GIF goes.
    void use_video_source(const QString& path);
    // The clip just recorded becomes the GIF Studio's source.
    void make_gif();
    void open_clip();
    void show_clip_in_folder();
    void export_gif();
    void on_export_finished(const GifExportResult& result);

    // Lists the audio inputs on the event loop, then refills the device list and says in the
    // status what it found (at start-up: the start-up status).
    void list_audio_devices(bool startup);
    void refresh_audio_devices();
    void on_audio_listing(bool startup, const AudioListing& listing);
    // The Wayland recorder, with the desktop's restore token kept in the settings.
    std::unique_ptr<Recorder> make_portal_recorder();
    void load_settings();
    void save_settings();
    void bring_forward();
    void browse_output_dir();
    void browse_gif_dir();
    void on_close();
    void quit_now();

    QString ffmpeg_path_;          // "" = none
    QString ffprobe_;              // "" = none
    QString audio_listing_error_;  // why the start-up listing failed; "" when it ran
    DeviceListing* audio_refresh_ = nullptr;
    bool closing_ = false;
    // The status still says the start-up listing runs, so its result may replace it.
    bool listing_status_shown_ = false;
    QString last_clip_;  // the last clip saved, for its actions

    CaptureForm* capture_form_ = nullptr;
    GifForm* gif_form_ = nullptr;
    RecordingSession* session_ = nullptr;
    GifExporter* exporter_ = nullptr;
    GlobalShortcuts* shortcuts_ = nullptr;
    InputHooks* input_hooks_ = nullptr;
    std::unique_ptr<ControlPanel> panel_;
    std::unique_ptr<RegionOverlay> overlay_;
    std::unique_ptr<MiniToolbar> toolbar_;
    std::unique_ptr<InputOverlay> input_overlay_;
    std::unique_ptr<Dialogs> dialogs_;
    // Last, so it goes first: nothing the other parts do while they are torn down is stored.
    std::unique_ptr<SettingsStore> settings_;
};

// Runs the program on an existing QApplication. Returns the process's exit code; a start-up
// that can't go on (no output folders) has shown its error box and returns 1.
int brimsnap_main(std::unique_ptr<Dialogs> dialogs = nullptr, AppSetup setup = {});

}  // namespace brimsnap
