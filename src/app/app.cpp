#include "app/app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "app/app_icon.h"
#include "base/constants.h"
#include "base/helpers.h"
#include "gif/gif_exporter.h"
#include "gif/gif_form.h"
#include "gif/size_estimate.h"
#include "platform/file_manager.h"
#include "platform/global_shortcuts.h"
#include "platform/input_hooks.h"
#include "platform/platform_texts.h"
#include "platform/screencast_portal.h"
#include "platform/session_kind.h"
#include "platform/single_instance.h"
#include "platform/termination.h"
#include "recording/capture_backend.h"
#include "recording/capture_form.h"
#include "recording/clip_recovery.h"
#include "recording/ffmpeg_recorder.h"
#include "recording/overlay_geometry.h"
#include "recording/portal_recorder.h"
#include "recording/recording_session.h"
#include "tooling/device_listing.h"
#include "tooling/ffmpeg_capabilities.h"
#include "tooling/ffmpeg_tools.h"
#include "ui/capture_view.h"
#include "ui/control_panel.h"
#include "ui/gif_view.h"
#include "ui/input_overlay.h"
#include "ui/mini_toolbar.h"
#include "ui/region_overlay.h"
#include "ui/theme.h"

namespace brimsnap {

namespace {

// Where the screen-sharing portal's restore token is kept.
const QString PORTAL_TOKEN_KEY = QStringLiteral("capture/portal_restore_token");

}  // namespace

BrimsnapApp::BrimsnapApp(std::unique_ptr<Dialogs> dialogs, AppSetup setup)
    : settings_(std::move(setup.settings)) {
    setObjectName(QStringLiteral("brimsnap_app"));
    capture_form_ = new CaptureForm(this);
    gif_form_ = new GifForm(this);
    // Remembered values go in before the views are built, which then show them from the start.
    if (settings_) {
        settings_->bind(capture_form_->persisted());
        settings_->bind(gif_form_->persisted());
    }
    // The window is on screen first, then the styles, the fonts and the contents are loaded:
    // start-up shows at once.
    panel_ =
        std::make_unique<ControlPanel>(*capture_form_, *gif_form_, ControlPanel::Contents::Later);
    panel_->show_edge_tab();
    configure_styles();
    panel_->build_contents();
    set_app_icon();
    dialogs_ = dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>(panel_.get());

    // Start-up can't go on without the default folders: say why, then give up.
    try {
        ensure_dir(DEFAULT_CLIPS());
        ensure_dir(DEFAULT_GIFS());
    } catch (const FolderError& error) {
        dialogs_->show_error(error.message());
        throw;
    }
    // Finding the programs only looks at files; listing the audio inputs runs ffmpeg, so that
    // waits for the event loop and the panel does not wait for it.
    ffmpeg_path_ = resolve_ffmpeg();
    ffprobe_ = ffprobe_path(ffmpeg_path_);
    gif_form_->set_ffmpeg(ffmpeg_path_);

    SessionSetup session_setup;
    session_setup.ffmpeg = ffmpeg_path_;
    session_setup.kind = detect_session_kind();
    std::unique_ptr<Recorder> recorder;
    if (choose_capture_backend(session_setup.kind, screencast_portal_present) ==
        CaptureBackend::Portal) {
        session_setup.screen_portal = true;
        recorder = make_portal_recorder();
    } else {
        recorder = std::make_unique<FfmpegRecorder>();
    }
    session_ = new RecordingSession(*capture_form_, std::move(recorder), session_setup, this);
    session_->set_question([this](const QString& text, bool yes_by_default) {
        return dialogs_->ask_yes_no(text, yes_by_default ? DefaultAnswer::Yes : DefaultAnswer::No);
    });
    exporter_ = new GifExporter(this);
    shortcuts_ = new GlobalShortcuts(this);
    overlay_ = std::make_unique<RegionOverlay>(CaptureRegion{});
    overlay_->hide();
    toolbar_ = std::make_unique<MiniToolbar>();
    input_hooks_ = new InputHooks(this);
    input_overlay_ = std::make_unique<InputOverlay>();
    if (session_setup.kind == SessionKind::Wayland) {
        panel_->capture_view()->set_input_shown_unavailable(QCoreApplication::translate(
            "brimsnap",
            "In a Wayland session other programs' clicks and keys can't be heard, so they "
            "can't be shown in the clip."));
    }
    load_settings();
    toolbar_->set_capture_region(overlay_->region());
    toolbar_->stay_above(panel_.get());
    panel_->capture_view()->set_region(overlay_->region());
    connect_components();
    connect_session();
    if (setup.instance != nullptr) {
        connect(setup.instance, &SingleInstance::activation_requested, this,
                &BrimsnapApp::bring_forward);
    }

    render_session(session_->state());
    panel_->show_and_slide_in();
    if (ffmpeg_path_.isEmpty()) {
        set_status(session_->startup_status({}), StatusLevel::Info);
    } else {
        list_audio_devices(true);
        // What this ffmpeg can do is learnt once, in the background; Automatic records with it.
        auto* learning = new CapabilityLearning(this);
        connect(learning, &CapabilityLearning::finished, this,
                [this, learning](const FfmpegCapabilities& learnt) {
                    capture_form_->set_capabilities(learnt);
                    if (settings_) {
                        settings_->set_capabilities(learnt);
                    }
                    learning->deleteLater();
                });
        learning->start(ffmpeg_path_, settings_ ? settings_->capabilities() : std::nullopt);
    }
    // After the start-up status, so a combination another program holds is what it says.
    shortcuts_->grab();
    // The leftovers of a recording that never finished become their clips.
    auto* recovery = new ClipRecovery(this);
    connect(recovery, &ClipRecovery::recovered, this, [this](const QString& clip) {
        set_status(tr("Recovered clip %1").arg(QFileInfo(clip).fileName()), StatusLevel::Info);
    });
    connect(recovery, &ClipRecovery::recovery_failed, this,
            [this](const QString& parts, const QString& reason) {
                set_status(tr("A leftover recording in %1 could not be recovered: %2")
                               .arg(QDir::toNativeSeparators(parts), reason),
                           StatusLevel::Info);
            });
    connect(recovery, &ClipRecovery::done, recovery, &QObject::deleteLater);
    recovery->start(ffmpeg_path_, capture_form_->output_dir().text());
}

BrimsnapApp::~BrimsnapApp() = default;

int BrimsnapApp::run() {
    return QApplication::exec();
}

void BrimsnapApp::connect_components() {
    CaptureView* capture = panel_->capture_view();
    connect(capture, &CaptureView::show_overlay_requested, this, &BrimsnapApp::show_overlay);
    connect(capture, &CaptureView::preset_requested, this, &BrimsnapApp::preset_region);
    connect(capture, &CaptureView::browse_folder_requested, this, &BrimsnapApp::browse_output_dir);
    connect(capture, &CaptureView::start_requested, this,
            [this] { session_->start(overlay_->region()); });
    connect(capture, &CaptureView::stop_requested, session_, &RecordingSession::stop);
    connect(capture, &CaptureView::delete_requested, session_, &RecordingSession::delete_recording);
    connect(capture, &CaptureView::refresh_devices_requested, this,
            &BrimsnapApp::refresh_audio_devices);

    GifView* gif = panel_->gif_view();
    connect(gif, &GifView::browse_source_requested, this, &BrimsnapApp::select_video);
    connect(gif, &GifView::source_entered, this, &BrimsnapApp::use_video_source);
    connect(gif, &GifView::browse_folder_requested, this, &BrimsnapApp::browse_gif_dir);
    connect(gif, &GifView::export_requested, this, &BrimsnapApp::export_gif);
    connect(gif, &GifView::cancel_export_requested, exporter_, &GifExporter::cancel);
    connect(exporter_, &GifExporter::running_changed, gif, &GifView::set_exporting);
    connect(exporter_, &GifExporter::running_changed, &gif_form_->size_estimator(),
            &SizeEstimator::set_paused);
    connect(exporter_, &GifExporter::progress, gif, &GifView::set_progress);
    connect(exporter_, &GifExporter::status_changed, this,
            [this](const QString& text) { set_status(text, StatusLevel::Info); });
    connect(exporter_, &GifExporter::finished, this, &BrimsnapApp::on_export_finished);
    connect(exporter_, &GifExporter::refused, this,
            [this](const QString& message) { dialogs_->show_error(message); });

    connect(panel_.get(), &ControlPanel::close_requested, this, &BrimsnapApp::on_close);

    connect(overlay_.get(), &RegionOverlay::region_changed, capture,
            [capture](const CaptureRegion& region) { capture->set_region(region); });
    connect(overlay_.get(), &RegionOverlay::region_changed, toolbar_.get(),
            &MiniToolbar::set_capture_region);
    connect(capture, &CaptureView::region_requested, this,
            [this, capture](const CaptureRegion& region) {
                overlay_->take_typed_region(region, screen_areas());
                // What was taken may differ from what was typed: the fields show it.
                capture->set_region(overlay_->region());
            });

    connect(input_hooks_, &InputHooks::button_pressed, input_overlay_.get(), &InputOverlay::press);
    connect(input_hooks_, &InputHooks::button_released, input_overlay_.get(),
            &InputOverlay::release);
    connect(input_hooks_, &InputHooks::key_pressed, input_overlay_.get(), &InputOverlay::key);
    for (BoundValue* value : {&capture_form_->show_clicks(), &capture_form_->show_keys(),
                              &capture_form_->show_all_keys()}) {
        connect(value, &BoundValue::changed, this,
                [this] { show_input(session_->state().recording()); });
    }

    connect(toolbar_.get(), &MiniToolbar::pause_clicked, session_, &RecordingSession::toggle_pause);
    connect(toolbar_.get(), &MiniToolbar::stop_clicked, session_, &RecordingSession::stop);
    connect(toolbar_.get(), &MiniToolbar::delete_clicked, session_,
            &RecordingSession::delete_recording);

    // Ctrl+Alt+R: one key starts a recording when idle and stops it otherwise.
    connect(shortcuts_, &GlobalShortcuts::record_pressed, this,
            [this] { session_->toggle(overlay_->region()); });
    connect(shortcuts_, &GlobalShortcuts::pause_pressed, session_, &RecordingSession::toggle_pause);
    connect(shortcuts_, &GlobalShortcuts::delete_pressed, session_,
            &RecordingSession::delete_recording);
    connect(shortcuts_, &GlobalShortcuts::taken, this, [this](const QStringList& combinations) {
        set_status(GlobalShortcuts::taken_text(combinations), StatusLevel::Info);
    });

    connect(overlay_.get(), &RegionOverlay::cancel_requested, session_,
            &RecordingSession::cancel_countdown);
    connect(toolbar_.get(), &MiniToolbar::cancel_clicked, session_,
            &RecordingSession::cancel_countdown);
    connect(panel_.get(), &ControlPanel::escape_pressed, session_,
            &RecordingSession::cancel_countdown);
    connect(panel_.get(), &ControlPanel::make_gif_requested, this, &BrimsnapApp::make_gif);
    connect(panel_.get(), &ControlPanel::open_clip_requested, this, &BrimsnapApp::open_clip);
    connect(panel_.get(), &ControlPanel::show_clip_requested, this,
            &BrimsnapApp::show_clip_in_folder);
}

void BrimsnapApp::connect_session() {
    connect(session_, &RecordingSession::state_changed, this, &BrimsnapApp::render_session);
    connect(session_, &RecordingSession::status, this, &BrimsnapApp::set_status);
    connect(session_, &RecordingSession::info, this,
            [this](const QString& text) { dialogs_->show_info(text); });
    connect(session_, &RecordingSession::error, this,
            [this](const QString& text, const QString& details) {
                dialogs_->show_error(text, details);
            });
    connect(session_, &RecordingSession::capture_windows, this, [this](bool up) {
        if (up) {
            overlay_->show_passive();
            show_toolbar();
            panel_->collapse();
        } else {
            toolbar_->hide();
            panel_->expand();
        }
    });
    connect(session_, &RecordingSession::clip_offered, this, [this](const QString& clip) {
        if (!clip.isEmpty()) {
            last_clip_ = clip;
        }
        panel_->offer_clip_actions(!clip.isEmpty());
    });
    connect(session_, &RecordingSession::finished, this, [this] {
        if (closing_) {
            quit_now();
        }
    });
    const Recorder& recorder = session_->recorder();
    connect(&recorder, &Recorder::recorded_time_changed, toolbar_.get(),
            &MiniToolbar::set_recorded_time);
    connect(&recorder, &Recorder::frames_in_changed, toolbar_.get(), &MiniToolbar::set_frames_in);
    // The clock ticks once a second while recording; the size is read with it.
    connect(&recorder, &Recorder::recorded_time_changed, toolbar_.get(),
            [this] { toolbar_->set_clip_size(session_->recorder().recorded_bytes()); });
}

void BrimsnapApp::render_session(const SessionState& state) {
    // The recording look (the area left as a hole) comes before ffmpeg grabs its first frame.
    overlay_->set_recording_state(state.recording());
    toolbar_->set_state(state.recording());
    panel_->set_recording_state(state.recording());
    overlay_->set_countdown(state.seconds_left);
    toolbar_->set_countdown(state.seconds_left);
    show_input(state.recording());
}

void BrimsnapApp::show_input(RecordingState state) {
    const bool clicks = capture_form_->show_clicks().flag();
    const bool keys = capture_form_->show_keys().flag();
    const bool wanted =
        state == RecordingState::Recording && (clicks || keys) && input_hooks_->available();
    input_overlay_->set_shown(clicks, keys, capture_form_->show_all_keys().flag());
    if (wanted) {
        // The area can't move while recording: the region it had when the recording started.
        input_overlay_->set_capture_region(overlay_->region());
        input_hooks_->start();
    } else {
        input_hooks_->stop();
    }
    input_overlay_->set_active(wanted);
}

void BrimsnapApp::set_status(const QString& text, StatusLevel level) {
    listing_status_shown_ = false;
    panel_->set_status(text, level);
}

bool BrimsnapApp::require_ffmpeg() {
    if (!ffmpeg_path_.isEmpty() && QFileInfo::exists(ffmpeg_path_)) {
        return true;
    }
    dialogs_->show_error(QString::fromUtf8(platform_texts().ffmpeg_not_found));
    return false;
}

void BrimsnapApp::show_overlay() {
    overlay_->show();
    panel_->expand();
}

void BrimsnapApp::show_toolbar() {
    toolbar_->keep_clear_of(panel_->tab_geometry());
    toolbar_->show();
}

void BrimsnapApp::preset_region(int width, int height) {
    const QScreen* screen = panel_->screen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    // The collapsed panel's tab stands at the screen's right edge while recording.
    overlay_->set_region(available.isEmpty()
                             ? CaptureRegion{80, 80, width, height}
                             : fit_preset(width, height, available, panel_->tab_geometry()));
    show_overlay();
}

void BrimsnapApp::select_video() {
    const QString path = dialogs_->choose_file(
        QCoreApplication::translate("brimsnap", "Select source video"),
        capture_form_->output_dir().text(),
        {QCoreApplication::translate("brimsnap", "Video files (*.mp4 *.mov *.mkv *.avi *.webm)"),
         QCoreApplication::translate("brimsnap", "All files (*.*)")});
    if (path.isEmpty()) {
        return;
    }
    use_video_source(path);
}

void BrimsnapApp::use_video_source(const QString& path) {
    // The form announces the new source; the view clears its preview and follows the ranges.
    gif_form_->choose_source(ffprobe_, path);
}

void BrimsnapApp::open_clip() {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(last_clip_))) {
        dialogs_->show_error(
            QCoreApplication::translate("brimsnap",
                                        "Could not open \"%1\": no program to play it was found.")
                .arg(QDir::toNativeSeparators(last_clip_)));
    }
}

void BrimsnapApp::show_clip_in_folder() {
    if (!show_in_folder(last_clip_)) {
        dialogs_->show_error(
            QCoreApplication::translate("brimsnap", "Could not show the folder \"%1\".")
                .arg(QDir::toNativeSeparators(QFileInfo(last_clip_).absolutePath())));
    }
}

void BrimsnapApp::make_gif() {
    if (last_clip_.isEmpty() || !QFileInfo::exists(last_clip_)) {
        return;
    }
    use_video_source(last_clip_);
    panel_->show_view(PanelView::Gif);
    panel_->expand();
}

void BrimsnapApp::export_gif() {
    if (exporter_->running()) {
        dialogs_->show_info(
            QCoreApplication::translate("brimsnap", "A GIF export is already running."));
        return;
    }
    if (!require_ffmpeg()) {
        return;
    }
    const FormResult<GifRequest> read = gif_form_->read();
    if (!read.value) {
        dialogs_->show_error(read.error);
        return;
    }
    exporter_->start(ffmpeg_path_, *read.value);
}

void BrimsnapApp::on_export_finished(const GifExportResult& result) {
    switch (result.outcome) {
        case GifExportResult::Outcome::Saved:
            panel_->gif_view()->show_preview(result.path, result.preview);
            dialogs_->show_info(result.message);
            break;
        case GifExportResult::Outcome::Failed:
            dialogs_->show_error(result.message, result.details);
            break;
        case GifExportResult::Outcome::Cancelled:
            break;
    }
}

void BrimsnapApp::refresh_audio_devices() {
    if (audio_refresh_ != nullptr || !require_ffmpeg()) {
        return;
    }
    list_audio_devices(false);
}

void BrimsnapApp::list_audio_devices(bool startup) {
    audio_refresh_ = new DeviceListing(this);
    panel_->capture_view()->set_refreshing(true);
    connect(audio_refresh_, &DeviceListing::finished, this,
            [this, startup](const AudioListing& listing) {
                audio_refresh_->deleteLater();
                audio_refresh_ = nullptr;
                panel_->capture_view()->set_refreshing(false);
                on_audio_listing(startup, listing);
            });
    if (startup) {
        capture_form_->set_listing_pending();
        set_status(tr("Looking for audio inputs..."), StatusLevel::Info);
        listing_status_shown_ = true;
        // Started once the event loop runs, so the panel's first show goes out before ffmpeg
        // is spawned.
        QTimer::singleShot(0, audio_refresh_, [listing = audio_refresh_, ffmpeg = ffmpeg_path_] {
            listing->start(ffmpeg);
        });
        return;
    }
    audio_refresh_->start(ffmpeg_path_);
}

void BrimsnapApp::on_audio_listing(bool startup, const AudioListing& listing) {
    if (startup) {
        audio_listing_error_ = listing.listed ? QString() : listing.error;
        capture_form_->set_audio_devices(listing.listed ? listing.devices : QStringList{});
        // A status the user's own actions brought meanwhile stays.
        if (listing_status_shown_) {
            set_status(session_->startup_status(audio_listing_error_), StatusLevel::Info);
        }
        return;
    }
    if (!listing.listed) {
        // Nothing was learnt about the devices: the list stays as it was.
        set_status(audio_listing_failed_status(listing.error), StatusLevel::Info);
        return;
    }
    const QStringList& devices = listing.devices;
    capture_form_->set_audio_devices(devices);
    if (devices.isEmpty()) {
        set_status(QCoreApplication::translate("brimsnap", "No audio inputs found"),
                   StatusLevel::Info);
    } else if (devices.size() == 1) {
        set_status(QCoreApplication::translate("brimsnap", "Found 1 audio input"),
                   StatusLevel::Info);
    } else {
        set_status(
            QCoreApplication::translate("brimsnap", "Found %1 audio inputs").arg(devices.size()),
            StatusLevel::Info);
    }
}

std::unique_ptr<Recorder> BrimsnapApp::make_portal_recorder() {
    auto recorder = std::make_unique<PortalRecorder>();
    if (settings_) {
        // Kept at once: the desktop takes each token only once.
        recorder->set_restore_token(settings_->value(PORTAL_TOKEN_KEY).toString());
        connect(recorder.get(), &PortalRecorder::restore_token_changed, this,
                [this](const QString& token) {
                    settings_->set_value(PORTAL_TOKEN_KEY, token);
                    settings_->sync();
                });
    }
    return recorder;
}

void BrimsnapApp::load_settings() {
    if (!settings_) {
        return;
    }
    const QRect region = settings_->value(QStringLiteral("capture/region")).toRect();
    if (const auto fitted = fit_region(region, screen_areas())) {
        overlay_->set_region(*fitted);
    }
    if (settings_->value(QStringLiteral("panel/view")).toString() == QLatin1String("gif")) {
        panel_->show_view(PanelView::Gif);
    }
}

void BrimsnapApp::save_settings() {
    if (!settings_) {
        return;
    }
    const CaptureRegion& region = overlay_->region();
    settings_->set_value(QStringLiteral("capture/region"),
                         QRect(region.x, region.y, region.width, region.height));
    settings_->set_value(QStringLiteral("panel/view"), panel_->current_view() == PanelView::Gif
                                                           ? QStringLiteral("gif")
                                                           : QStringLiteral("capture"));
    settings_->sync();
}

void BrimsnapApp::bring_forward() {
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    panel_->expand();
}

void BrimsnapApp::browse_output_dir() {
    const QString folder =
        dialogs_->choose_folder(QCoreApplication::translate("brimsnap", "Choose clip folder"),
                                capture_form_->output_dir().text());
    if (!folder.isEmpty()) {
        capture_form_->output_dir().set(folder);
    }
}

void BrimsnapApp::browse_gif_dir() {
    const QString folder = dialogs_->choose_folder(
        QCoreApplication::translate("brimsnap", "Choose GIF folder"), gif_form_->gif_dir().text());
    if (!folder.isEmpty()) {
        gif_form_->gif_dir().set(folder);
    }
}

void BrimsnapApp::on_close() {
    if (closing_) {
        return;
    }
    closing_ = true;
    // A recording is finished and its clip kept; the program quits once the clip is judged.
    if (!session_->end_for_quit()) {
        quit_now();
    }
}

void BrimsnapApp::quit_now() {
    // A running export is not waited for: half a GIF is no use.
    exporter_->cancel();
    save_settings();
    overlay_->hide();
    toolbar_->hide();
    input_hooks_->stop();
    input_overlay_->hide();
    panel_->hide();
    QCoreApplication::quit();
}

int brimsnap_main(std::unique_ptr<Dialogs> dialogs, AppSetup setup) {
    QApplication::setQuitOnLastWindowClosed(false);
    std::unique_ptr<BrimsnapApp> app;
    try {
        app = std::make_unique<BrimsnapApp>(std::move(dialogs), std::move(setup));
    } catch (const FolderError&) {
        return 1;  // the constructor has shown the error box
    }
    const TerminationRequests termination;
    QObject::connect(&termination, &TerminationRequests::received, app.get(), &BrimsnapApp::close);
    return app->run();
}

}  // namespace brimsnap
