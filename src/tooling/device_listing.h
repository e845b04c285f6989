#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "tooling/ffmpeg_tools.h"

class QProcess;
class QTimer;

namespace brimsnap {

// Lists the audio inputs without blocking: ffmpeg runs as an asynchronous QProcess on the
// event loop, and a single-shot timer ends it when it has not answered within the limit.
// One listing a object; finished() comes once, always from the event loop (never from inside
// start()), so a caller may connect to it after starting.
class DeviceListing : public QObject {
    Q_OBJECT

  public:
    explicit DeviceListing(QObject* parent = nullptr);
    // A listing still running is ended.
    ~DeviceListing() override;
    DeviceListing(const DeviceListing&) = delete;
    DeviceListing& operator=(const DeviceListing&) = delete;

    void start(const QString& ffmpeg_path, int timeout_ms = LISTING_TIMEOUT_MS);
    // Started and finished() not yet emitted.
    bool running() const { return process_ != nullptr && !emitted_; }

  signals:
    void finished(const brimsnap::AudioListing& listing);

  private:
    void on_process_finished();
    void on_process_error();
    void on_timeout();
    void finish(const ListingRun& run);

    QProcess* process_ = nullptr;
    QTimer* timer_ = nullptr;
    ListingRun run_;
    bool done_ = false;     // the result is known
    bool emitted_ = false;  // and announced
    bool timed_out_ = false;
};

}  // namespace brimsnap
