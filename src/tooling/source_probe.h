#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "tooling/ffmpeg_tools.h"

class QProcess;

namespace brimsnap {

// Asks ffprobe what a video holds without blocking: ffprobe runs as an asynchronous QProcess on
// the event loop, and a single-shot timer ends it when it has not answered within the limit.
// One probe an object; finished() comes once, always from the event loop (never from inside
// start()). Deleting the object ends a running probe, and nothing is reported then.
class SourceProbe : public QObject {
    Q_OBJECT

  public:
    explicit SourceProbe(QObject* parent = nullptr);
    ~SourceProbe() override;
    SourceProbe(const SourceProbe&) = delete;
    SourceProbe& operator=(const SourceProbe&) = delete;

    void start(const QString& ffprobe, const QString& video_path,
               int timeout_ms = PROBE_TIMEOUT_MS);
    // Ends a running probe at once; nothing is reported then.
    void cancel();
    const QString& video_path() const { return video_path_; }
    // Started and finished() not yet emitted.
    bool running() const { return process_ != nullptr && !emitted_; }

  signals:
    // probed is false when ffprobe could not be started, failed, or ran out of time.
    void finished(const brimsnap::MediaProbe& probe);

  private:
    void on_process_finished();
    void on_process_error();
    void on_timeout();
    void finish(const MediaProbe& probe);

    QProcess* process_ = nullptr;
    QTimer timer_;
    QString video_path_;
    bool done_ = false;     // the result is known
    bool emitted_ = false;  // and announced
};

}  // namespace brimsnap
