#include "gif/size_estimate.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cmath>

#include "gif/gif_command.h"
#include "gif/gif_exporter.h"

namespace brimsnap {

namespace {

// The short sample: a small share of the stretch, but enough frames for a rate per frame.
constexpr double SAMPLE_SHARE = 0.04;
constexpr double SAMPLE_FLOOR_S = 0.3;
constexpr int SAMPLE_FLOOR_FRAMES = 3;

}  // namespace

SamplePlan plan_samples(const GifSettings& settings, double source_duration) {
    double stretch = settings.duration;
    if (source_duration > 0) {
        stretch = std::clamp(source_duration - settings.start, 0.0, settings.duration);
    }
    SamplePlan plan;
    plan.short_length =
        std::max({stretch * SAMPLE_SHARE, SAMPLE_FLOOR_S, SAMPLE_FLOOR_FRAMES / settings.rate});
    plan.long_length = 2 * plan.short_length;
    if (plan.long_length + plan.short_length >= stretch) {
        // Two samples would cost about what the export does.
        plan.whole = true;
        plan.start = settings.start;
        plan.short_length = plan.long_length = stretch;
        return plan;
    }
    plan.start = settings.start + (stretch - plan.long_length) / 2;
    return plan;
}

qint64 extrapolate_bytes(qint64 short_bytes, qint64 short_frames, qint64 long_bytes,
                         qint64 long_frames, qint64 frames) {
    if (long_frames <= 0) {
        return long_bytes;
    }
    const double average = static_cast<double>(long_bytes) / static_cast<double>(long_frames);
    double per_frame = average;
    if (long_frames > short_frames) {
        per_frame = static_cast<double>(long_bytes - short_bytes) /
                    static_cast<double>(long_frames - short_frames);
    }
    if (per_frame <= 0) {
        per_frame = average;
    }
    const double bytes =
        static_cast<double>(long_bytes) + per_frame * static_cast<double>(frames - long_frames);
    return std::max<qint64>(1, std::llround(bytes));
}

QString size_estimate_text(qint64 bytes) {
    if (bytes < 0) {
        return {};
    }
    constexpr qint64 KB = 1024;
    constexpr qint64 MB = 1024 * KB;
    if (bytes < MB) {
        return QCoreApplication::translate("brimsnap", "about %1 KB")
            .arg(std::max<qint64>(1, (bytes + KB / 2) / KB));
    }
    return QCoreApplication::translate("brimsnap", "about %1 MB")
        .arg(QString::number(static_cast<double>(bytes) / MB, 'f', 1));
}

SizeEstimator::SizeEstimator(QObject* parent) : QObject(parent), exporter_(new GifExporter(this)) {
    setObjectName(QStringLiteral("size_estimator"));
    debounce_.setSingleShot(true);
    debounce_.setInterval(DEBOUNCE_MS);
    connect(&debounce_, &QTimer::timeout, this, &SizeEstimator::start_samples);
    connect(exporter_, &GifExporter::finished, this, &SizeEstimator::on_sample);
}

SizeEstimator::~SizeEstimator() {
    // The exporter kills a running sample and removes its files.
    exporter_->disconnect(this);
    delete exporter_;
}

void SizeEstimator::request(const std::optional<GifRequest>& request, double source_duration) {
    wanted_ = request;
    source_duration_ = source_duration;
    set_bytes(-1);
    if (exporter_->running()) {
        exporter_->cancel();
    }
    if (!request || ffmpeg_.isEmpty() || !dir_.isValid() || paused_ || !enabled_) {
        debounce_.stop();
        return;
    }
    debounce_.start();
}

void SizeEstimator::set_paused(bool paused) {
    if (paused == paused_) {
        return;
    }
    paused_ = paused;
    if (paused) {
        debounce_.stop();
        if (exporter_->running()) {
            exporter_->cancel();
        }
    } else if (wanted_ && bytes_ < 0 && enabled_) {
        debounce_.start();
    }
}

void SizeEstimator::set_enabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    if (!enabled) {
        debounce_.stop();
        if (exporter_->running()) {
            exporter_->cancel();
        }
    } else if (wanted_ && bytes_ < 0 && !paused_) {
        debounce_.start();
    }
}

bool SizeEstimator::busy() const {
    return debounce_.isActive() || exporter_->running();
}

void SizeEstimator::start_samples() {
    if (!wanted_ || paused_ || !enabled_ || exporter_->running()) {
        // A cancelled sample ends on the event loop; its end starts the wanted one.
        return;
    }
    const GifSettings settings = bound_gif_settings(wanted_->settings);
    plan_ = plan_samples(settings, source_duration_);
    short_bytes_ = -1;
    start_sample(plan_.whole ? plan_.long_length : plan_.short_length);
}

void SizeEstimator::start_sample(double length) {
    running_ = *wanted_;
    running_.folder = dir_.path();
    running_.name = QStringLiteral("sample");
    running_.settings.trim_start = plan_.start;
    running_.settings.trim_duration = length;
    // A fade is cut to the sample's length: a full export's fades cover a share too small to
    // count, so the samples leave them out rather than let them fill the whole sample.
    running_.settings.fade_in = 0;
    running_.settings.fade_out = 0;
    running_.settings.fit_under = 0;
    if (plan_.whole) {
        running_.settings.fade_in = wanted_->settings.fade_in;
        running_.settings.fade_out = wanted_->settings.fade_out;
    }
    if (!exporter_->start(ffmpeg_, running_)) {
        wanted_.reset();
    }
}

qint64 SizeEstimator::frames_of(double length) const {
    RawGifSettings raw = wanted_->settings;
    raw.trim_start = 0;
    raw.trim_duration = length;
    return estimate_gif(bound_gif_settings(raw), 0, 0, length).frames;
}

void SizeEstimator::on_sample(const GifExportResult& result) {
    QFile::remove(result.path);
    if (!result.preview.isEmpty() && result.preview != result.path) {
        QFile::remove(result.preview);
    }
    if (result.outcome == GifExportResult::Outcome::Failed && wanted_) {
        wanted_.reset();
        emit sample_failed(result);
        return;
    }
    if (result.outcome != GifExportResult::Outcome::Saved || !wanted_) {
        // Cancelled for a newer request, which the timer (or this) starts.
        if (wanted_ && !paused_ && enabled_ &&
            result.outcome == GifExportResult::Outcome::Cancelled && !debounce_.isActive()) {
            start_samples();
        }
        return;
    }
    if (plan_.whole) {
        set_bytes(result.bytes);
        return;
    }
    if (short_bytes_ < 0) {
        short_bytes_ = result.bytes;
        start_sample(plan_.long_length);
        return;
    }
    const GifSettings settings = bound_gif_settings(wanted_->settings);
    const double known =
        source_duration_ > 0 ? source_duration_ : settings.start + settings.duration;
    const qint64 frames = estimate_gif(settings, 0, 0, known).frames;
    set_bytes(extrapolate_bytes(short_bytes_, frames_of(plan_.short_length), result.bytes,
                                frames_of(plan_.long_length), frames));
}

void SizeEstimator::set_bytes(qint64 bytes) {
    if (bytes != bytes_) {
        bytes_ = bytes;
        emit estimate_changed(bytes);
    }
}

}  // namespace brimsnap
