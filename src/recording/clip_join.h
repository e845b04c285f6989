#pragma once

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

namespace brimsnap {

class FfmpegJob;
struct JobResult;

// How a join ended.
struct JoinResult {
    enum class Outcome { Joined, Failed };
    Outcome outcome = Outcome::Failed;
    QString clip;  // the clip written (Joined), or where it was to go
    // Failed: why, ffmpeg's last words among it. Nothing was removed but an empty clip file.
    QString error;
};

// Turns a parts folder into the clip its journal names: the playable parts joined by ffmpeg's
// concat demuxer with stream copy into a plain MP4 with its index first (one run, and one more
// before it that cuts out each part's sound when there is sound), checked, and then the folder
// removed. When the join can't be made the parts stay where they are.
class ClipJoin : public QObject {
    Q_OBJECT

  public:
    explicit ClipJoin(QObject* parent = nullptr);

    // clip: where the joined clip goes ("" = the folder beside the parts folder and the name
    // its journal gives). finished follows from the event loop. False when a join runs.
    bool start(const QString& ffmpeg, const QString& parts_dir, const QString& clip = {});
    bool running() const { return job_ != nullptr; }
    // Whether the parts folder holds at least one part that plays.
    static bool has_playable_part(const QString& parts_dir);

  signals:
    // Joined: the clip is written and the parts are gone.
    void finished(const brimsnap::JoinResult& result);

  private:
    void on_job_finished(const JobResult& result);
    void conclude(bool ok, const QString& error);

    FfmpegJob* job_ = nullptr;
    QElapsedTimer clock_;
    qsizetype part_count_ = 0;
    qsizetype run_count_ = 0;
    QString parts_dir_;
    QString clip_;
    QStringList helper_files_;    // written for the join, removed when it fails
    QStringList part_files_;      // the journal's parts, removed with it when the join succeeds
    QStringList faststart_join_;  // the join once more, should the index's room be short
};

}  // namespace brimsnap

Q_DECLARE_METATYPE(brimsnap::JoinResult)
