#pragma once

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include "gif/gif_form.h"
#include "tooling/ffmpeg_job.h"

class QProcess;

namespace brimsnap {

struct GifExportResult {
    enum class Outcome { Saved, Failed, Cancelled };
    Outcome outcome = Outcome::Failed;
    QString path;
    // The closing box's text ("" for a cancelled export), and ffmpeg's words for its details.
    QString message;
    QString details;
    // What the saved GIF holds, read back from the file.
    qint64 bytes = 0;
    QSize size;
    int frames = 0;
};

// A finished GIF read back: its picture size and frame count; 0 frames for a file that is no GIF
// or holds none (ffmpeg can exit 0 having written nothing).
struct GifFileInfo {
    qint64 bytes = 0;
    QSize size;
    int frames = 0;
};
GifFileInfo read_gif_info(const QString& path);

// One GIF export at a time, run as an ffmpeg job on the event loop: a palette run, then the GIF
// run, so that the progress moves through the whole export. The palette is a temporary file
// beside the GIF, removed whatever the outcome. Screen content gets a third pass, gifsicle -O3,
// when gifsicle is installed. Success means a GIF with at least one frame.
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
    void on_progress(double fraction);
    void report(double fraction);
    void on_finished(const JobResult& result);
    void start_optimizer(const JobResult& result);
    void on_optimizer_finished();
    void conclude(const JobResult& result);
    void remove_palette();

    FfmpegJob* job_ = nullptr;
    bool running_ = false;
    QString output_path_;
    QString palette_path_;  // set while a palette may stand on disk
    QList<QStringList> commands_;
    QString gifsicle_;
    QStringList optimizer_command_;  // "" when this export has no gifsicle pass
    QProcess* optimizer_ = nullptr;  // the running gifsicle, a child of this
    JobResult job_result_;           // ffmpeg's result, kept while gifsicle runs
    double job_share_ = 1.0;         // the ffmpeg runs' share of the progress
    bool cancel_requested_ = false;
    int percent_ = -1;
};

}  // namespace brimsnap

Q_DECLARE_METATYPE(brimsnap::GifExportResult)
