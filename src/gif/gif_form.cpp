#include "gif/gif_form.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "base/constants.h"
#include "base/helpers.h"
#include "gif/size_estimate.h"
#include "gif/size_fit.h"

namespace brimsnap {

namespace {
using Kind = BoundValue::Kind;

constexpr double START_HIGH = 30.0;
constexpr double LENGTH_LOW = 0.5;
constexpr double LENGTH_HIGH = 15.0;
}  // namespace

SliderRange gif_start_range(double duration) {
    if (!(duration > 0)) {
        return {0.0, START_HIGH};
    }
    return {0.0, duration};
}

SliderRange gif_length_range(double duration, double start) {
    if (!(duration > 0)) {
        return {LENGTH_LOW, LENGTH_HIGH};
    }
    const double left = duration - std::max(0.0, start);
    return {LENGTH_LOW, std::clamp(left, LENGTH_LOW, LENGTH_HIGH)};
}

GifForm::GifForm(QObject* parent)
    : QObject(parent),
      gif_dir_(Kind::Text, QCoreApplication::translate("brimsnap", "Folder"), DEFAULT_GIFS()),
      selected_video_(Kind::Text, QCoreApplication::translate("brimsnap", "Source Video"),
                      QString()),
      gif_name_(Kind::Text, QCoreApplication::translate("brimsnap", "Name"),
                QStringLiteral("brimsnap-export")),
      trim_start_(Kind::Real, QCoreApplication::translate("brimsnap", "Start"), 0.0),
      trim_duration_(Kind::Real, QCoreApplication::translate("brimsnap", "Length"), 4.0),
      frame_ms_(Kind::Whole, QCoreApplication::translate("brimsnap", "Frame Delay"), 50),
      gif_width_(Kind::Whole, QCoreApplication::translate("brimsnap", "Width"), 480),
      gif_colors_(Kind::Whole, QCoreApplication::translate("brimsnap", "Colors"), 96),
      gif_saturation_(Kind::Real, QCoreApplication::translate("brimsnap", "Saturation"), 1.0),
      fade_in_(Kind::Real, QCoreApplication::translate("brimsnap", "Fade In"), 0.0),
      fade_out_(Kind::Real, QCoreApplication::translate("brimsnap", "Fade Out"), 0.0),
      loop_forever_(Kind::Flag, QCoreApplication::translate("brimsnap", "Loop Forever"), true),
      screen_content_(Kind::Flag,
                      QCoreApplication::translate("brimsnap", "Screen content (smaller file)"),
                      false),
      gif_content_(Kind::Text, QCoreApplication::translate("brimsnap", "Content"),
                   gif_content_name(GifContent::General)),
      export_format_(Kind::Text, QCoreApplication::translate("brimsnap", "Format"),
                     QStringLiteral("GIF")),
      quality_(Kind::Whole, QCoreApplication::translate("brimsnap", "Quality"), 75),
      lossy_(Kind::Whole, QCoreApplication::translate("brimsnap", "Lossy"), 0),
      fit_under_(Kind::Text, QCoreApplication::translate("brimsnap", "Fit under"),
                 fit_under_choices().first()),
      size_estimator_(new SizeEstimator(this)) {
    setObjectName(QStringLiteral("gif_form"));
    for (BoundValue* value :
         {&selected_video_, &trim_start_, &trim_duration_, &frame_ms_, &gif_width_, &gif_colors_,
          &gif_saturation_, &fade_in_, &fade_out_, &loop_forever_, &screen_content_, &gif_content_,
          &export_format_, &quality_, &lossy_}) {
        connect(value, &BoundValue::changed, this, &GifForm::update_size_estimate);
    }
    connect(&screen_content_, &BoundValue::changed, this, &GifForm::follow_screen_content);
    connect(&gif_content_, &BoundValue::changed, this, &GifForm::follow_content);
    connect(this, &GifForm::source_changed, this, &GifForm::update_size_estimate);
    connect(this, &GifForm::probing_changed, this, &GifForm::update_size_estimate);
}

void GifForm::set_ffmpeg(const QString& path) {
    size_estimator_->set_ffmpeg(path);
    update_size_estimate();
}

void GifForm::follow_screen_content() {
    const bool screen = screen_content_.flag();
    const bool shown = gif_content_from_name(gif_content_.text()) == GifContent::Screen;
    if (screen != shown) {
        gif_content_.set(gif_content_name(screen ? GifContent::Screen : GifContent::General));
    }
}

void GifForm::follow_content() {
    const bool screen = gif_content_from_name(gif_content_.text()) == GifContent::Screen;
    if (screen != screen_content_.flag()) {
        screen_content_.set(screen);
    }
}

void GifForm::update_size_estimate() {
    size_estimator_->request(sample_request(), video_duration_);
}

RawGifSettings GifForm::raw_settings() const {
    RawGifSettings raw;
    raw.trim_start = trim_start_.real();
    raw.trim_duration = trim_duration_.real();
    raw.frame_ms = frame_ms_.whole();
    raw.gif_width = gif_width_.whole();
    raw.gif_colors = gif_colors_.whole();
    raw.gif_saturation = gif_saturation_.real();
    raw.fade_in = fade_in_.real();
    raw.fade_out = fade_out_.real();
    raw.loop_forever = loop_forever_.flag();
    raw.screen_content = screen_content_.flag();
    raw.content = gif_content_.text();
    raw.format = export_format_.text();
    raw.quality = quality_.whole();
    raw.lossy = lossy_.whole();
    raw.fit_under = parse_fit_under(fit_under_.text());
    return raw;
}

QString GifForm::refusal(const RawGifSettings& raw) const {
    const QString source = selected_video_.text();
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        return QCoreApplication::translate("brimsnap",
                                           "Choose a valid source video before creating a GIF.");
    }
    if (!QFileInfo(source).isFile()) {
        return tr("\"%1\" is not a regular file (a folder, a pipe or a device), so it can't be "
                  "read as a video.")
            .arg(QDir::toNativeSeparators(source));
    }
    if (no_video_) {
        return tr("The file has no video stream.");
    }
    if (video_duration_ > 0 && raw.trim_start >= video_duration_) {
        return tr("Start (%1) is at or past the end of the video (%2).")
            .arg(format_seconds(raw.trim_start), format_seconds(video_duration_));
    }
    return {};
}

std::optional<GifRequest> GifForm::sample_request() const {
    if (probing()) {
        return std::nullopt;
    }
    GifRequest request;
    try {
        request.settings = raw_settings();
    } catch (const ValueError&) {
        return std::nullopt;
    }
    if (!refusal(request.settings).isEmpty()) {
        return std::nullopt;
    }
    request.source = selected_video_.text();
    request.name = gif_name_.text();
    request.source_duration = video_duration_;
    return request;
}

QList<PersistedValue> GifForm::persisted() {
    // The ranges are the sliders' own.
    return {
        {QStringLiteral("gif/folder"), &gif_dir_, fits::folder},
        {QStringLiteral("gif/name"), &gif_name_, fits::anything},
        {QStringLiteral("gif/start"), &trim_start_, fits::number(0, 30)},
        {QStringLiteral("gif/length"), &trim_duration_, fits::number(0.5, 15)},
        {QStringLiteral("gif/frame_delay"), &frame_ms_, fits::number(20, 200)},
        {QStringLiteral("gif/width"), &gif_width_, fits::number(200, 900)},
        {QStringLiteral("gif/colors"), &gif_colors_, fits::number(8, 256)},
        {QStringLiteral("gif/saturation"), &gif_saturation_, fits::number(0.2, 2.2)},
        {QStringLiteral("gif/fade_in"), &fade_in_, fits::number(0, 3)},
        {QStringLiteral("gif/fade_out"), &fade_out_, fits::number(0, 3)},
        {QStringLiteral("gif/loop_forever"), &loop_forever_, fits::flag},
        // Stored before Content was: a checked box alone still means Screen. Content comes
        // after it, so that when both are stored Content decides.
        {QStringLiteral("gif/screen_content"), &screen_content_, fits::flag},
        {QStringLiteral("gif/content"), &gif_content_,
         [](const QVariant& stored) { return gif_content_names().contains(stored.toString()); }},
        {QStringLiteral("gif/format"), &export_format_,
         [](const QVariant& stored) { return export_format_names().contains(stored.toString()); }},
        {QStringLiteral("gif/quality"), &quality_, fits::number(1, 100)},
        {QStringLiteral("gif/lossy"), &lossy_, fits::number(0, 200)},
        {QStringLiteral("gif/fit_under"), &fit_under_,
         [](const QVariant& stored) {
             try {
                 parse_fit_under(stored.toString());
                 return true;
             } catch (const ValueError&) {
                 return false;
             }
         }},
    };
}

void GifForm::use_source(const QString& path, std::optional<double> duration) {
    std::optional<MediaProbe> probe;
    if (duration) {
        probe = MediaProbe{true, *duration, true, 0, 0};
    }
    use_probed_source(path, probe);
}

void GifForm::use_probed_source(const QString& path, const std::optional<MediaProbe>& probe) {
    end_probe();
    take_source(path, probe);
}

void GifForm::choose_source(const QString& ffprobe, const QString& path) {
    if (probe_ != nullptr && probe_->video_path() == path) {
        return;  // already on its way
    }
    // A pipe or a device would hold ffprobe, and later ffmpeg, until something writes to it.
    const QFileInfo info(path);
    if (ffprobe.isEmpty() || (info.exists() && !info.isFile())) {
        use_probed_source(path, std::nullopt);
        return;
    }
    const bool was_probing = probing();
    drop_probe();
    probe_ = new SourceProbe(this);
    connect(probe_, &SourceProbe::finished, this, [this, path](const MediaProbe& probe) {
        end_probe();
        take_source(path, probe);
    });
    // The field shows the choice at once; the rest follows from the probe.
    selected_video_.set(path);
    probe_->start(ffprobe, path);
    if (!was_probing) {
        emit probing_changed(true);
    }
}

void GifForm::drop_probe() {
    if (probe_ == nullptr) {
        return;
    }
    probe_->disconnect(this);
    probe_->cancel();
    // It may be inside its own signal.
    probe_->deleteLater();
    probe_ = nullptr;
}

void GifForm::end_probe() {
    if (probe_ != nullptr) {
        drop_probe();
        emit probing_changed(false);
    }
}

void GifForm::take_source(const QString& path, const std::optional<MediaProbe>& probe) {
    selected_video_.set(path);
    // completeBaseName drops only the last extension: "take.final.mp4" gives "take.final".
    gif_name_.set(sanitize_name(QFileInfo(path).completeBaseName()));
    const MediaProbe found = probe.value_or(MediaProbe{});
    video_duration_ = found.probed ? std::max(0.0, found.duration) : 0.0;
    video_width_ = found.width;
    video_height_ = found.height;
    no_video_ = found.probed && !found.has_video;
    // Without a probe nothing was learnt: the settings stay as they are.
    if (probe) {
        trim_start_.set(0.0);
        // The whole clip, as far as the Length slider reaches.
        if (video_duration_ != 0.0) {
            trim_duration_.set(std::clamp(video_duration_, LENGTH_LOW, LENGTH_HIGH));
        }
    }
    emit source_changed();
}

SliderRange GifForm::length_range() const {
    double start = 0.0;
    try {
        start = trim_start_.real();
    } catch (const ValueError&) {
        start = 0.0;
    }
    return gif_length_range(video_duration_, start);
}

QString GifForm::estimate_text() const {
    RawGifSettings raw;
    try {
        raw = raw_settings();
    } catch (const ValueError&) {
        return {};
    }
    return gif_estimate_text(
        estimate_gif(bound_gif_settings(raw), video_width_, video_height_, video_duration_));
}

QString GifForm::format_start_label(double value) const {
    if (video_duration_ > 0) {
        return format_seconds(std::clamp(value, 0.0, video_duration_));
    }
    return format_seconds(value);
}

FormResult<GifRequest> GifForm::read() const {
    if (probing()) {
        return FormResult<GifRequest>::failure(tr("Reading the video..."));
    }
    GifRequest request;
    request.source = selected_video_.text();
    request.name = gif_name_.text();
    request.source_duration = video_duration_;
    // The source is judged before the numbers: a missing source is the first thing to fix.
    const QString no_source = refusal(RawGifSettings{});
    if (!no_source.isEmpty()) {
        return FormResult<GifRequest>::failure(no_source);
    }
    try {
        request.settings = raw_settings();
        const QString refused = refusal(request.settings);
        if (!refused.isEmpty()) {
            return FormResult<GifRequest>::failure(refused);
        }
        request.folder = ensure_dir(gif_dir_.text());
    } catch (const Error& error) {
        return FormResult<GifRequest>::failure(error.message());
    }
    return {request, {}};
}

}  // namespace brimsnap
