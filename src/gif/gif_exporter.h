#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "gif/gif_form.h"

namespace brimsnap {

class FfmpegJob;
struct JobResult;

struct GifExportResult {
    enum class Outcome { Saved, Failed, Cancelled };
    Outcome outcome = Outcome::Failed;
    QString path;
    // The closing box's text ("" for a cancelled export), and ffmpeg's words for its details.
    QString message;
    QString details;
};

// One GIF export at a time, run as an ffmpeg job on the event loop: a palette run, then the GIF
// run, so that the progress moves through the whole export. The palette is a temporary file
// beside the GIF, removed whatever the outcome.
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
    void on_finished(const JobResult& result);
    void remove_palette();

    FfmpegJob* job_ = nullptr;
    bool running_ = false;
    QString output_path_;
    QString palette_path_;  // set while a palette may stand on disk
    QList<QStringList> commands_;
    int percent_ = -1;
};

}  // namespace brimsnap

Q_DECLARE_METATYPE(brimsnap::GifExportResult)
