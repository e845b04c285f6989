#include "recording/capture_form.h"

#include <QCoreApplication>

#include "base/constants.h"
#include "base/helpers.h"
#include "recording/record_command.h"

namespace brimsnap {

namespace {
using Kind = BoundValue::Kind;

constexpr int COUNTDOWN_SECONDS[] = {0, 3, 5, 10};
}  // namespace

CaptureForm::CaptureForm(QObject* parent)
    : QObject(parent),
      output_dir_(Kind::Text, QCoreApplication::translate("brimsnap", "Folder"), DEFAULT_CLIPS()),
      record_name_(Kind::Text, QCoreApplication::translate("brimsnap", "Prefix"),
                   QStringLiteral("brimsnap-clip")),
      record_fps_(Kind::Whole, QCoreApplication::translate("brimsnap", "Frame Rate"), 30),
      audio_enabled_(Kind::Flag, QCoreApplication::translate("brimsnap", "Include Audio"), false),
      audio_device_(Kind::Text, QCoreApplication::translate("brimsnap", "Audio Device"), QString()),
      countdown_(Kind::Text, tr("Countdown"), countdown_choices().first()),
      show_pointer_(Kind::Flag, tr("Show Pointer"), true),
      encoder_(Kind::Text, tr("Encoder"), encoder_choices().first()),
      show_clicks_(Kind::Flag, tr("Show Clicks"), false),
      show_keys_(Kind::Flag, tr("Show Keys"), false),
      show_all_keys_(Kind::Flag, tr("Show All Keys"), false) {
    setObjectName(QStringLiteral("capture_form"));
}

QList<PersistedValue> CaptureForm::persisted() {
    // The remembered device is kept until a listing shows it is gone (set_audio_devices).
    return {
        {QStringLiteral("capture/folder"), &output_dir_, fits::folder},
        {QStringLiteral("capture/prefix"), &record_name_, fits::anything},
        {QStringLiteral("capture/frame_rate"), &record_fps_, fits::number(10, 60)},
        {QStringLiteral("capture/audio"), &audio_enabled_, fits::flag},
        {QStringLiteral("capture/audio_device"), &audio_device_, fits::anything},
        {QStringLiteral("capture/countdown"), &countdown_,
         [](const QVariant& stored) { return countdown_choices().contains(stored.toString()); }},
        {QStringLiteral("capture/show_pointer"), &show_pointer_, fits::flag},
        {QStringLiteral("capture/encoder"), &encoder_,
         [](const QVariant& stored) { return encoder_choices().contains(stored.toString()); }},
        {QStringLiteral("capture/show_clicks"), &show_clicks_, fits::flag},
        {QStringLiteral("capture/show_keys"), &show_keys_, fits::flag},
        {QStringLiteral("capture/show_all_keys"), &show_all_keys_, fits::flag},
    };
}

void CaptureForm::set_listing_pending() {
    listing_pending_ = true;
    emit audio_devices_changed(audio_devices_);
}

void CaptureForm::set_audio_devices(const QStringList& devices) {
    audio_devices_ = devices;
    listing_pending_ = false;
    if (!devices.contains(audio_device_.text())) {
        audio_device_.set(devices.isEmpty() ? QString() : devices.first());
    }
    emit audio_devices_changed(audio_devices_);
}

QStringList CaptureForm::countdown_choices() {
    return {tr("Off"), tr("3 s"), tr("5 s"), tr("10 s")};
}

QStringList CaptureForm::encoder_choices() {
    return {tr("Automatic"), tr("Software (x264)")};
}

void CaptureForm::set_capabilities(const FfmpegCapabilities& capabilities) {
    capabilities_ = capabilities;
}

int CaptureForm::countdown_seconds() const {
    const qsizetype index = countdown_choices().indexOf(countdown_.text());
    return index < 0 ? 0 : COUNTDOWN_SECONDS[index];
}

FormResult<RecordRequest> CaptureForm::read(const QString& ffmpeg,
                                            const CaptureRegion& region) const {
    RecordRequest request;
    request.ffmpeg = ffmpeg;
    request.region = region.normalized();
    request.prefix = record_name_.text();
    try {
        request.folder = ensure_dir(output_dir_.text());
        request.frame_rate = bounded_frame_rate(record_fps_.whole());
    } catch (const Error& error) {
        return FormResult<RecordRequest>::failure(error.message());
    }
    request.show_pointer = show_pointer_.flag();
    // Until the learning is done (or for another ffmpeg) the recording goes as it always did.
    const bool learnt =
        !ffmpeg.isEmpty() && capabilities_.ffmpeg.path == ffmpeg_identity(ffmpeg).path;
    if (learnt && encoder_.text() == encoder_choices().first()) {
        request.encoder = capabilities_.hardware_encoder.value_or(VideoEncoder::X264);
    }
    request.desktop_duplication = learnt && capabilities_.ddagrab;
    request.audio = audio_enabled_.flag();
    if (request.audio) {
        request.audio_device = audio_device_.text().trimmed();
        if (request.audio_device.isEmpty()) {
            return FormResult<RecordRequest>::failure(QCoreApplication::translate(
                "brimsnap", "Select an audio device before recording with sound."));
        }
    }
    return {request, {}};
}

}  // namespace brimsnap
