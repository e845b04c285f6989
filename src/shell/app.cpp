#include "shell/app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include "gif/gif_export.h"
#include "recording/capture_exclusion.h"
#include "recording/mini_toolbar.h"
#include "recording/recorder_tail.h"
#include "recording/region_overlay.h"
#include "shell/constants.h"
#include "shell/helpers.h"
#include "tooling/device_listing.h"

namespace brimsnap {

namespace {
using Kind = BoundValue::Kind;
constexpr int POLL_INTERVAL_MS = 80;
}  // namespace

BrimsnapApp::BrimsnapApp(QWidget* root_window, std::unique_ptr<Dialogs> dialogs,
                         std::unique_ptr<ToolDiscovery> tools)
    : root(root_window),
      output_dir(Kind::Text, QStringLiteral("Folder"), DEFAULT_CLIPS()),
      record_name(Kind::Text, QStringLiteral("Prefix"), QStringLiteral("brimsnap-clip")),
      record_fps(Kind::Whole, QStringLiteral("Frame Rate"), 30),
      audio_enabled(Kind::Flag, QStringLiteral("Include Audio"), false),
      audio_device(Kind::Text, QStringLiteral("Audio Device"), QString()),
      status_text(Kind::Text, QStringLiteral("Status"), QStringLiteral("Initializing")),
      region_text(Kind::Text, QStringLiteral("Capture Area"), QString()),
      record_indicator(Kind::Text, QStringLiteral("Indicator"), QStringLiteral("ARMED")),
      gif_dir(Kind::Text, QStringLiteral("Folder"), DEFAULT_GIFS()),
      selected_video(Kind::Text, QStringLiteral("Source Video"), QString()),
      gif_name(Kind::Text, QStringLiteral("Name"), QStringLiteral("brimsnap-export")),
      trim_start(Kind::Real, QStringLiteral("Start"), 0.0),
      trim_duration(Kind::Real, QStringLiteral("Length"), 4.0),
      frame_ms(Kind::Whole, QStringLiteral("Frame Delay"), 50),
      gif_width(Kind::Whole, QStringLiteral("Width"), 480),
      gif_colors(Kind::Whole, QStringLiteral("Colors"), 96),
      gif_saturation(Kind::Real, QStringLiteral("Saturation"), 1.0),
      fade_in(Kind::Real, QStringLiteral("Fade In"), 0.0),
      fade_out(Kind::Real, QStringLiteral("Fade Out"), 0.0),
      loop_forever(Kind::Flag, QStringLiteral("Loop Forever"), true),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>(root_window)),
      tools_(std::move(tools)) {
    // 1. A borderless, always-on-top panel; the window system's close request goes to on_close.
    root->hide();
    root->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    exclude_from_capture(*root);
    root->setWindowTitle(QString::fromUtf8(APP_NAME));
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QColor(QString::fromLatin1(WINDOW_BG)));
    root->setPalette(palette);
    root->setAutoFillBackground(true);
    root->installEventFilter(this);

    // 2. The default folders. Start-up can't go on without them: say why, then give up.
    try {
        ensure_dir(DEFAULT_CLIPS());
        ensure_dir(DEFAULT_GIFS());
    } catch (const FolderError& error) {
        dialogs_->show_error(error.message());
        throw;
    }

    // 3. Locate the tools and list the audio inputs. This runs ffmpeg; it goes on in the
    // background while the windows are built and is collected before the first show.
    if (!tools_) {
        tools_ = ToolDiscovery::start();
    }

    // 4.-7. Recording and export fields, queue, bound values and region start at their
    // defaults (member initialisers); the panel geometry depends on the screen.
    _compute_panel_geometry();
    record_tail = std::make_unique<RecorderTail>();

    // 8. The overlay reports its region once while it is built, which fills region_text.
    overlay = std::make_unique<RegionOverlay>(
        capture_region, [this](const CaptureRegion& region) { _on_region_changed(region); });
    overlay->hide();

    // 9.
    mini_toolbar = std::make_unique<MiniToolbar>(*this);

    // 10.
    _configure_styles();
    _build_ui();

    DiscoveredTools found = tools_->wait();
    tools_.reset();
    ffmpeg_path = found.ffmpeg;
    ffprobe = found.ffprobe;
    audio_devices = found.audio_devices;
    audio_listing_error_ = found.audio_error;
    audio_device.set(audio_devices.isEmpty() ? QString() : audio_devices.first());
    _apply_audio_devices();
    root->setGeometry(panel_x_collapsed, panel_y, panel_width, panel_height);
    root->show();

    // 11.
    _update_region_text(capture_region);
    _apply_recording_visuals();

    // 12.
    poll_timer_ = new QTimer(this);
    poll_timer_->setSingleShot(true);
    poll_timer_->setInterval(POLL_INTERVAL_MS);
    connect(poll_timer_, &QTimer::timeout, this, &BrimsnapApp::_poll_log_queue);
    poll_timer_->start();
    QTimer::singleShot(120, this, [this] { _place_panel(); });
    QTimer::singleShot(200, this, [this] { _intro_animation(); });
}

BrimsnapApp::~BrimsnapApp() {
    root->removeEventFilter(this);
    // The export worker is told to stop and joined here, so no thread outlives the controller.
    worker_thread.reset();
    if (record_process) {
        _finish_recording(false);
    }
}

bool BrimsnapApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root && event->type() == QEvent::Close && !closing_) {
        event->ignore();
        on_close();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void BrimsnapApp::_set_status(const QString& message, const QString& level) {
    status_text.set(message);
    QString label = QStringLiteral("ARMED");
    QString colour = QString::fromLatin1(ACCENT);
    if (level == QLatin1String("record")) {
        label = QStringLiteral("REC");
        colour = QString::fromLatin1(RECORD_RED);
    } else if (level == QLatin1String("pause")) {
        label = QStringLiteral("PAUSE");
        colour = QString::fromLatin1(PAUSE_AMBER);
    }
    if (edge_status != nullptr) {
        edge_status->setText(label);
        edge_status->setProperty("edge_colour", colour);
        edge_status->setStyleSheet(
            QStringLiteral("color: %1; background: %2;").arg(colour, QString::fromLatin1(EDGE_BG)));
    }
}

void BrimsnapApp::_append_log(const QString& message, const QString& level) {
    log_queue.push({message, level});
}

void BrimsnapApp::_poll_log_queue() {
    for (const StatusMessage& message : log_queue.take_all()) {
        _set_status(message.text, message.level);
    }
    if (poll_timer_ != nullptr && !closing_) {
        poll_timer_->start();
    }
}

bool BrimsnapApp::require_ffmpeg() {
    if (!ffmpeg_path.isEmpty() && QFileInfo::exists(ffmpeg_path)) {
        return true;
    }
    dialogs_->show_error(QString::fromUtf8(platform_texts().ffmpeg_not_found));
    return false;
}

bool BrimsnapApp::_guard_read(const std::function<void()>& read) {
    try {
        read();
        return true;
    } catch (const ValueError& error) {
        dialogs_->show_error(error.message());
        return false;
    }
}

bool BrimsnapApp::read_whole(const BoundValue& value, qint64& out) {
    return _guard_read([&] { out = value.whole(); });
}

bool BrimsnapApp::read_real(const BoundValue& value, double& out) {
    return _guard_read([&] { out = value.real(); });
}

void BrimsnapApp::on_close() {
    // A close while a stop waits for the recorder is ignored, like a second stop.
    if (closing_ || finishing_recording_) {
        return;
    }
    closing_ = true;
    if (record_process) {
        _finish_recording(false);
    }
    if (poll_timer_ != nullptr) {
        poll_timer_->stop();
    }
    overlay.reset();
    mini_toolbar.reset();
    // A running export is not waited for: its worker ends its ffmpeg and stops at once.
    worker_thread.reset();
    root->hide();
    QCoreApplication::quit();
}

QString BrimsnapApp::_timestamp_name(const QString& prefix, const QString& extension) const {
    return timestamp_name(prefix, extension, QDateTime::currentDateTime());
}

QString BrimsnapApp::startup_status() const {
    if (ffmpeg_path.isEmpty()) {
        return QStringLiteral("FFmpeg missing");
    }
    if (!audio_listing_error_.isEmpty()) {
        return audio_listing_failed_status(audio_listing_error_);
    }
    if (audio_devices.isEmpty()) {
        return QString::fromUtf8(platform_texts().no_audio_input_status);
    }
    return QStringLiteral("Ready to capture clips and forge GIFs.");
}

DeviceListing* BrimsnapApp::refresh_audio_devices() {
    if (audio_refresh_ != nullptr && audio_refresh_->running()) {
        return audio_refresh_;
    }
    if (!require_ffmpeg()) {
        return nullptr;
    }
    auto* listing = new DeviceListing(this);
    audio_refresh_ = listing;
    connect(listing, &DeviceListing::finished, this,
            [this, listing](const QStringList& devices, const QString& error) {
                listing->deleteLater();
                if (!error.isEmpty()) {
                    // Nothing was learnt about the devices: the list stays as it was.
                    _set_status(audio_listing_failed_status(error));
                    return;
                }
                const QString chosen = audio_device.text();
                audio_devices = devices;
                audio_device.set(devices.contains(chosen) ? chosen : devices.value(0));
                _apply_audio_devices();
                if (devices.isEmpty()) {
                    _set_status(QStringLiteral("No audio inputs found"));
                } else if (devices.size() == 1) {
                    _set_status(QStringLiteral("Found 1 audio input"));
                } else {
                    _set_status(QStringLiteral("Found %1 audio inputs").arg(devices.size()));
                }
            });
    listing->start(ffmpeg_path);
    return listing;
}

int brimsnap_main(std::unique_ptr<Dialogs> dialogs, std::unique_ptr<ToolDiscovery> tools) {
    QApplication::setQuitOnLastWindowClosed(false);
    auto root = std::make_unique<QWidget>();
    std::unique_ptr<BrimsnapApp> controller;
    try {
        controller =
            std::make_unique<BrimsnapApp>(root.get(), std::move(dialogs), std::move(tools));
    } catch (const FolderError&) {
        return 1;  // the constructor has shown the error box
    }
    controller->_set_status(controller->startup_status());
    const int code = QApplication::exec();
    controller.reset();
    return code;
}

}  // namespace brimsnap
