#pragma once

#include <QObject>
#include <QString>

#include "gif/gif_form.h"

namespace brimsnap {

class FfmpegJob;

struct GifExportResult {
    enum class Outcome { Saved, Failed, Cancelled };
    Outcome outcome = Outcome::Failed;
    QString path;
    // The closing box's text ("" for a cancelled export), and ffmpeg's words for its details.
    QString message;
    QString details;
};

// One GIF export at a time, run as an ffmpeg job on the event loop.
class GifExporter : public QObject {
    Q_OBJECT

  public:
    explicit GifExporter(QObject* parent = nullptr);
    ~GifExporter() override;

    bool running() const;
    // Reserves the GIF's file name, builds the command and starts it; false while one runs.
    bool start(const QString& ffmpeg, const GifRequest& request);
    // Ends a running export, removes its partial GIF and reports Cancelled.
    void cancel();

  signals:
    void running_changed(bool running);
    // "Creating GIF...", "Creating GIF... 42%", "GIF saved to ...", "GIF export failed", ...
    void status_changed(const QString& text);
    void progress(double fraction);
    void finished(const brimsnap::GifExportResult& result);

  private:
    FfmpegJob* job_ = nullptr;
};

}  // namespace brimsnap

Q_DECLARE_METATYPE(brimsnap::GifExportResult)
