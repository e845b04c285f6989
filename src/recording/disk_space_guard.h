#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGlobal>
#include <optional>

#include "recording/recorder.h"

namespace brimsnap {

constexpr qint64 MEBIBYTE = qint64{1024} * 1024;
// A start needs room for more than a few seconds of a busy screen; a recording is stopped while
// there is still enough left to finish the clip's file.
constexpr qint64 START_MIN_FREE_BYTES = 200 * MEBIBYTE;
constexpr qint64 STOP_MIN_FREE_BYTES = 50 * MEBIBYTE;
constexpr int DISK_CHECK_INTERVAL_MS = 2000;

struct DiskLimits {
    qint64 start_min_free = START_MIN_FREE_BYTES;
    qint64 stop_min_free = STOP_MIN_FREE_BYTES;
};

enum class DiskCheck { Start, Recording };

// Whether the disk of folder has room for the step: nullopt when it has (or when its free space
// can't be told: free_bytes < 0), else the box's text naming the free space and the folder.
std::optional<QString> disk_space_problem(DiskCheck check, qint64 free_bytes, const QString& folder,
                                          const DiskLimits& limits);

// The box shown once a recording stopped for lack of space has finished: why, and where the clip
// is when it was kept.
QString low_space_box_text(const QString& problem, const RecordingResult& result);

// Free bytes for this user on the disk that holds path; -1 when that can't be told.
qint64 free_disk_bytes(const QString& path);

// Keeps a recording off a full disk: refuses a start with too little room, and while the recorder
// runs checks the clip folder's free space every two seconds; below the limit it asks for the
// recording to be stopped (space_low), and tells why once the clip is finished.
class DiskSpaceGuard : public QObject {
    Q_OBJECT

  public:
    explicit DiskSpaceGuard(Recorder& recorder, DiskLimits limits = {}, QObject* parent = nullptr);

    const DiskLimits& limits() const { return limits_; }
    // Lets tests reach the limits on a small disk.
    void set_limits(const DiskLimits& limits) { limits_ = limits; }
    bool watching() const { return timer_.isActive(); }

    // The refusal's text when folder's disk has too little room to start.
    std::optional<QString> check_start(const QString& folder) const;

  signals:
    // The recording must stop now; sent once per recording.
    void space_low();
    // The recording stopped for space has finished; the text is for the box.
    void stopped_for_space(const QString& text);

  private:
    void on_state(RecordingState state);
    void check();
    void on_finished(const RecordingResult& result);

    Recorder& recorder_;
    DiskLimits limits_;
    QTimer timer_;
    QString pending_problem_;  // why the running recording was stopped; "" when it wasn't
};

}  // namespace brimsnap
