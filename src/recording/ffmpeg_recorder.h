#pragma once

#include <QElapsedTimer>
#include <QString>
#include <memory>

#include "recording/recorder.h"
#include "recording/recorder_tail.h"

class QProcess;
class QTimer;

namespace brimsnap {

// Records with an ffmpeg child: pause suspends its threads, stop asks it to quit ("q" on its
// standard input) and escalates on timers when it doesn't.
class FfmpegRecorder : public Recorder {
    Q_OBJECT

  public:
    explicit FfmpegRecorder(QObject* parent = nullptr);
    // A recorder still running is killed: the program's close waits for Finishing instead.
    ~FfmpegRecorder() override;

    RecordingState state() const override { return state_; }
    qint64 recorded_ms() const override;
    QString output_path() const override { return output_; }

    bool start(const RecordRequest& request) override;
    bool pause() override;
    bool resume() override;
    bool stop() override;
    bool stop_and_delete() override;

  private:
    void set_state(RecordingState state);
    bool finish(bool delete_after);
    void on_process_finished();
    void tick_clock();
    RecordingResult judge(bool asked) const;
    void refuse(const char* action) const;

    RecordingState state_ = RecordingState::Idle;
    std::unique_ptr<QProcess> process_;
    RecorderTail tail_;
    QString output_;
    bool delete_after_ = false;
    QTimer* clock_timer_ = nullptr;
    QElapsedTimer segment_;
    qint64 banked_ms_ = 0;
    qint64 last_reported_s_ = -1;
};

}  // namespace brimsnap
