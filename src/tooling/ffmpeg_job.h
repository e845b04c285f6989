#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "tooling/stderr_tail.h"

class QProcess;

namespace brimsnap {

// One ffmpeg run of a job.
struct JobStep {
    QStringList command;           // program first; ffmpeg arguments as the builders make them
    qint64 media_duration_us = 0;  // media time this run produces, for progress; 0 = unknown
    double weight = 1.0;           // this step's share of the job's progress, greater than 0
};

struct JobResult {
    enum class Outcome { Succeeded, Failed, Cancelled };
    Outcome outcome = Outcome::Failed;
    QString output_path;
    int exit_code = 0;     // -1 when the program crashed, was killed or could not start
    QString error_output;  // the last run's stderr (its last 64 KiB), or why it could not start
    // The last run's stdout lines that are not progress reports (its last 64 KiB): where a
    // program that is not quite ffmpeg may have said why it failed.
    QString other_output;
};

// Runs ffmpeg steps one after another on the event loop of the thread it lives on: one QProcess
// at a time, driven by its signals, so the thread never waits for ffmpeg.
//
// Succeeded means every step exited normally with code 0; whether the output is any good (a GIF
// with frames, say) is for the caller to check. A failing step ends the job, later steps don't
// run. On Cancelled the output file is removed; on Failed it is removed only when it is empty.
// finished is always emitted from the event loop, never from inside start() or cancel(), so its
// receiver may start a new job or delete this one (progress's receiver may not).
class FfmpegJob : public QObject {
    Q_OBJECT

  public:
    explicit FfmpegJob(QObject* parent = nullptr);
    // A running job is killed and its output removed, without a finished signal.
    ~FfmpegJob() override;

    FfmpegJob(const FfmpegJob&) = delete;
    FfmpegJob& operator=(const FfmpegJob&) = delete;

    // output_path: the file the last step writes. Refused (false, with a warning) while a job
    // runs, or when there is no step, a step without a program, or a weight that is not > 0.
    bool start(QList<JobStep> steps, QString output_path);
    // Kills the running step; finished(Cancelled) follows as soon as it has ended. Does nothing
    // when idle, or once the last step has ended and the result is on its way.
    void cancel();
    // True from start() until finished is emitted.
    bool running() const { return state_ != State::Idle; }

  signals:
    // Rises from 0 (not emitted: the caller starts there) and is emitted only when it grows.
    // 1.0 comes exactly once, when every step succeeded, just before finished.
    void progress(double fraction);
    void finished(const brimsnap::JobResult& result);

  private:
    enum class State { Idle, Running, Concluding };

    void start_step();
    void read_progress();
    void read_error_output();
    void handle_progress_line(const QByteArray& line);
    void step_ended(QProcess* process);
    void conclude(JobResult::Outcome outcome, int exit_code);
    void report(double fraction);
    double step_start_fraction(qsizetype step) const;

    State state_ = State::Idle;
    QList<JobStep> steps_;
    QString output_path_;
    double total_weight_ = 0.0;
    qsizetype step_ = 0;
    QProcess* process_ = nullptr;  // the running step's process, a child of this
    QString start_error_;
    StderrTail error_tail_;
    StderrTail other_tail_;
    qint64 out_time_us_ = -1;
    double reported_ = 0.0;
    bool cancel_requested_ = false;
};

}  // namespace brimsnap

Q_DECLARE_METATYPE(brimsnap::JobResult)
