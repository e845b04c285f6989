#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QtGlobal>
#include <optional>

#include "gif/gif_form.h"

namespace brimsnap {

class GifExporter;
struct GifExportResult;

// Where the samples are cut from the chosen stretch: a short and a long one from the same start
// in its middle, so that what every file pays once (palette, key frame, headers) and what each
// frame adds can be told apart. whole: the stretch is so short that one export of it all is the
// sample, and its size is the answer.
struct SamplePlan {
    double start = 0.0;
    double short_length = 0.0;
    double long_length = 0.0;
    bool whole = false;
};
// source_duration 0: not known, the stretch is taken as the settings give it.
SamplePlan plan_samples(const GifSettings& settings, double source_duration);

// The full export's bytes from the two samples' sizes and frame counts, a straight line through
// both (never below the long sample's own per-frame rate when the line falls).
qint64 extrapolate_bytes(qint64 short_bytes, qint64 short_frames, qint64 long_bytes,
                         qint64 long_frames, qint64 frames);

// "about 2.4 MB"; "" for an unknown size (-1).
QString size_estimate_text(qint64 bytes);

// The byte size an export will have, learnt from short sample exports run exactly as the export
// runs (same commands, same optimiser pass) into a temporary folder. A request waits
// DEBOUNCE_MS for the next one; a newer request cancels a running sample. The samples are
// ffmpeg children on the event loop: the UI thread only hears when they end.
class SizeEstimator : public QObject {
    Q_OBJECT

  public:
    static constexpr int DEBOUNCE_MS = 400;

    explicit SizeEstimator(QObject* parent = nullptr);
    ~SizeEstimator() override;

    SizeEstimator(const SizeEstimator&) = delete;
    SizeEstimator& operator=(const SizeEstimator&) = delete;

    void set_ffmpeg(const QString& path) { ffmpeg_ = path; }
    // A request waits this long for the next one (DEBOUNCE_MS unless set).
    void set_debounce(int ms) { debounce_.setInterval(ms); }
    // Estimates for these settings; nullopt (nothing to export) forgets the last estimate.
    void request(const std::optional<GifRequest>& request, double source_duration);
    // While an export runs the samples wait, so as not to slow it; the last request is taken
    // up again when it ends.
    void set_paused(bool paused);
    // Off: requests are kept, but no sample runs until it is on again (on by default). A seam
    // for tests whose ffmpeg is a script that should see the export's runs alone.
    void set_enabled(bool enabled);
    // -1 while not known.
    qint64 bytes() const { return bytes_; }
    // A request is waiting or its samples run.
    bool busy() const;

  signals:
    void estimate_changed(qint64 bytes);
    // A sample export failed: no estimate comes for this request.
    void sample_failed(const brimsnap::GifExportResult& result);

  private:
    void start_samples();
    void start_sample(double length);
    void on_sample(const GifExportResult& result);
    void set_bytes(qint64 bytes);
    qint64 frames_of(double length) const;

    QString ffmpeg_;
    QTimer debounce_;
    QTemporaryDir dir_;
    GifExporter* exporter_ = nullptr;
    std::optional<GifRequest> wanted_;
    double source_duration_ = 0.0;
    SamplePlan plan_;
    GifRequest running_;
    qint64 short_bytes_ = -1;
    qint64 bytes_ = -1;
    bool paused_ = false;
    bool enabled_ = true;
};

}  // namespace brimsnap
