#pragma once

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>

#include "recording/clip_parts.h"

namespace brimsnap {

class FfmpegJob;

// Turns a parts folder into the clip its journal names: the playable parts joined by stream
// copy into a plain MP4 with its index first (in this process when it reads the parts, by
// ffmpeg's concat join otherwise), checked, and then the folder removed. When the join can't
// be made the parts stay where they are.
class ClipJoin : public QObject {
    Q_OBJECT

  public:
    explicit ClipJoin(QObject* parent = nullptr);

    // clip: where the joined clip goes ("" = the folder beside the parts folder and the name
    // its journal gives). finished follows from the event loop. False when a join runs.
    bool start(const QString& ffmpeg, const QString& parts_dir, const QString& clip = {});
    bool running() const { return job_ != nullptr || watcher_ != nullptr; }
    // Whether the parts folder holds at least one part that plays.
    static bool has_playable_part(const QString& parts_dir);

  signals:
    // ok: the clip is written and the parts are gone. Otherwise error says why (ffmpeg's last
    // words among it) and nothing was removed but an empty clip file.
    void finished(bool ok, const QString& clip, const QString& error);

  private:
    void start_ffmpeg();
    void conclude(bool ok, const QString& error);
    void log_time(const char* way) const;

    FfmpegJob* job_ = nullptr;
    QFutureWatcher<QString>* watcher_ = nullptr;
    QString ffmpeg_;
    QList<ClipPart> parts_;
    QElapsedTimer clock_;
    qsizetype part_count_ = 0;
    QString parts_dir_;
    QString clip_;
};

}  // namespace brimsnap
