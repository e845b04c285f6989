#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

#include "gif/gif_form.h"
#include "gif/size_fit.h"
#include "tooling/ffmpeg_job.h"

class QProcess;

namespace brimsnap {

class SizeEstimator;

struct GifExportResult {
    enum class Outcome { Saved, Failed, Cancelled };
    Outcome outcome = Outcome::Failed;
    QString path;
    // The closing box's text ("" for a cancelled export), and ffmpeg's words for its details.
    QString message;
    QString details;
    // What the saved file holds, read back from it.
    qint64 bytes = 0;
    QSize size;
    int frames = 0;
    // What the preview plays: the file itself for a GIF or WebP, else a GIF made from it.
    QString preview;
};

// A finished GIF read back: its picture size and frame count; 0 frames for a file that is no GIF
// or holds none (ffmpeg can exit 0 having written nothing).
struct GifFileInfo {
    qint64 bytes = 0;
    QSize size;
    int frames = 0;
};
GifFileInfo read_gif_info(const QString& path);
// The same for an image of that Qt format ("gif", "webp").
GifFileInfo read_image_info(const QString& path, const QByteArray& format);
// The same for a finished export of any format: a GIF or WebP read directly (WebP through Qt's
// image plugin), the others through the GIF of their decoded frames, preview.
GifFileInfo read_export_info(const QString& path, ExportFormat format, const QString& preview);
// The image format QMovie reads a preview in: "webp" for a WebP, else "gif".
QByteArray preview_image_format(const QString& preview);

// One export at a time, run as an ffmpeg job on the event loop. A GIF takes a palette run, then
// the GIF run, so that the progress moves through the whole export; the palette is a temporary
// file beside the GIF, removed whatever the outcome; camera content, whose palettes follow the
// frames, takes one run and no palette file. Screen content or Lossy gets a third pass,
// gifsicle, when gifsicle is installed. The other formats take one encoding run; APNG, MP4 and
// WebM then a decoding run into a temporary preview GIF. Success means a file that decodes to
// at least one frame.
// With Fit under set, sample exports first choose the width, frame delay and colours (the
// size estimate's samples, a few rounds at most), then the export runs; if it comes out over,
// one more runs with steps scaled from its real size. A size that even the smallest steps miss
// fails without a full export.
class GifExporter : public QObject {
    Q_OBJECT

  public:
    explicit GifExporter(QObject* parent = nullptr);
    // A running export is killed and its partial GIF removed, without a finished signal.
    ~GifExporter() override;

    GifExporter(const GifExporter&) = delete;
    GifExporter& operator=(const GifExporter&) = delete;

    // False again before finished is emitted, so its receiver may start the next export.
    bool running() const { return running_; }
    // The running (or last) export's GIF, absolute; its ffmpeg runs, program first.
    const QString& output_path() const { return output_path_; }
    const QList<QStringList>& commands() const { return commands_; }
    // The optimiser for screen content; found on PATH at construction, "" = none (skip the pass).
    const QString& gifsicle() const { return gifsicle_; }
    void set_gifsicle(const QString& path) { gifsicle_ = path; }

    // Takes the first free stamped name for the GIF, builds the runs and starts them; false
    // while an export runs or when the job refuses them.
    bool start(const QString& ffmpeg, const GifRequest& request);
    // Ends a running export, removes its partial GIF and reports Cancelled.
    void cancel();

  signals:
    void running_changed(bool running);
    // "Creating GIF...", "Creating GIF... 42%", "GIF saved to ...", "GIF export failed", ...
    void status_changed(const QString& text);
    void progress(double fraction);
    void finished(const brimsnap::GifExportResult& result);
    // An export that could not begin (its file can't be created), for the error box.
    void refused(const QString& message);

  private:
    bool launch(const QString& ffmpeg, const GifRequest& request);
    void announce_creating();
    void sample_fit(const FitSteps& steps);
    void on_fit_estimate(qint64 bytes);
    void on_fit_sample_failed(const GifExportResult& result);
    void export_fitted(const FitSteps& steps);
    // A second export with steps scaled from the first one's real size: true when started.
    bool retry_fit(qint64 bytes);
    // A finished fitted export: over the size it is removed and tried again; well under, kept
    // while one nearer the size is tried; the second of two decides which stands. True when a
    // second export was started.
    bool settle_fit(GifExportResult& done, JobResult::Outcome& outcome, QString& failure);
    void drop_kept_fit();
    void fail_fit(const QString& message, const QString& details = {});
    void finish(const GifExportResult& done, const QString& status);
    qint64 fit_target() const;
    void on_progress(double fraction);
    void report(double fraction);
    void on_finished(const JobResult& result);
    void start_optimizer(const JobResult& result);
    void on_optimizer_finished();
    void conclude(const JobResult& result);
    void remove_palette();
    void remove_preview();
    // "GIF" or the export's format name, for its texts.
    QString noun() const;

    FfmpegJob* job_ = nullptr;
    bool running_ = false;
    QString output_path_;
    QString palette_path_;  // set while a palette may stand on disk
    QString preview_path_;  // the last export's temporary preview GIF, "" = none
    ExportFormat format_ = ExportFormat::Gif;
    QList<QStringList> commands_;
    QString gifsicle_;
    QStringList optimizer_command_;  // "" when this export has no gifsicle pass
    QProcess* optimizer_ = nullptr;  // the running gifsicle, a child of this
    JobResult job_result_;           // ffmpeg's result, kept while gifsicle runs
    double job_share_ = 1.0;         // the ffmpeg runs' share of the progress
    bool cancel_requested_ = false;
    int percent_ = -1;
    // The asked export while Fit under runs, its samples and its exports.
    std::optional<GifRequest> fit_request_;
    SizeEstimator* fit_estimator_ = nullptr;
    QString fit_ffmpeg_;
    FitSteps fit_measured_;  // the steps the running samples are for
    FitSteps fit_used_;      // the steps of the running export
    FitSteps fit_previous_;  // the last samples' steps and size, 0 bytes before any
    qint64 fit_previous_bytes_ = 0;
    FitModel fit_model_;                       // learnt from the samples
    std::optional<GifExportResult> fit_kept_;  // the first export, while a second is tried
    FitSteps fit_kept_steps_;
    QString fit_kept_preview_;
    int fit_rounds_ = 0;
    int fit_exports_ = 0;
    bool fit_sampling_ = false;
};

}  // namespace brimsnap

Q_DECLARE_METATYPE(brimsnap::GifExportResult)
