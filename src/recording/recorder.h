#pragma once

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>

#include "recording/capture_region.h"
#include "recording/recording_clock.h"
#include "tooling/ffmpeg_capabilities.h"

class QTimer;

namespace brimsnap {

enum class RecordingState { Idle, Starting, Recording, Paused, Finishing };

// The state's name, for logs and test output.
constexpr const char* recording_state_name(RecordingState state) {
    switch (state) {
        case RecordingState::Idle:
            return "Idle";
        case RecordingState::Starting:
            return "Starting";
        case RecordingState::Recording:
            return "Recording";
        case RecordingState::Paused:
            return "Paused";
        case RecordingState::Finishing:
            return "Finishing";
    }
    return "?";
}

// What a recording is made from: the capture form's values, already read and checked.
struct RecordRequest {
    QString ffmpeg;  // the program
    QString folder;  // exists, absolute
    QString prefix;  // the clip's file name starts with it
    int frame_rate = 30;
    bool audio = false;
    QString audio_device;  // trimmed, not empty when audio is set
    CaptureRegion region;  // logical pixels
    bool show_pointer = true;
    VideoEncoder encoder = VideoEncoder::X264;
    bool desktop_duplication = false;  // the ffmpeg has ddagrab
};

struct RecordingResult {
    // Cancelled: nothing was recorded, as the user chose (the desktop's screen-sharing picker
    // turned down); message is the status that says so.
    enum class Outcome { Saved, Deleted, Failed, Cancelled };
    Outcome outcome = Outcome::Failed;
    QString file;            // the clip's full path
    qint64 recorded_ms = 0;  // what the recording's clock counted
    // For a failure: the box's text, its first lines naming the cause, and ffmpeg's last words.
    QString message;
    QString details;
    // A problem the recording went on through (the audio input that stopped), for the final
    // status and box; "" when there was none.
    QString warning;
};

// One recording at a time. Every action is guarded by the state it applies to: outside it the
// action is refused (logged, returns false) and nothing changes. The state and the recorded-time
// clock live here, so every backend announces and counts alike.
class Recorder : public QObject {
    Q_OBJECT

  public:
    explicit Recorder(QObject* parent = nullptr);

    RecordingState state() const { return state_; }
    // Recorded time with pauses left out.
    qint64 recorded_ms() const;
    // The clip being recorded; "" while idle.
    virtual QString output_path() const = 0;
    // What the clip holds on disk so far; the clip file itself unless recorded elsewhere first.
    virtual qint64 recorded_bytes() const;

    // Whether the recording's first frame is in: false from Starting until then.
    bool frames_in() const { return frames_in_; }

    // Readies, while idle, what start(request) begins, so that it begins at once (a countdown
    // runs meanwhile); false when the backend has nothing to ready. Nothing is recorded until
    // the start; discard_prepared ends it and keeps nothing.
    virtual bool prepare(const RecordRequest& /*request*/) { return false; }
    virtual void discard_prepared() {}
    // Idle -> Starting -> Recording. A request that can't be recorded (the area lies off the
    // desktop) is refused with refused(message); a recorder that can't start ends in
    // finished(Failed).
    virtual bool start(const RecordRequest& request) = 0;
    // Recording -> Paused, Paused -> Recording.
    virtual bool pause() = 0;
    virtual bool resume() = 0;
    // Starting, Recording or Paused -> Finishing -> Idle, then finished(Saved or Failed); returns
    // at once.
    virtual bool stop() = 0;
    // As stop, and the clip is removed: finished(Deleted).
    virtual bool stop_and_delete() = 0;

    // Whether a recorder may go from one state to the other.
    static bool can_change(RecordingState from, RecordingState to);

  protected:
    // The one place the state changes; announces it with state_changed. A change can_change
    // refuses is logged and nothing changes. Entering Starting sets the clock to zero; Recording
    // runs it.
    bool set_state(RecordingState state);
    // Logs an action refused in the current state.
    void refuse(const char* action) const;
    // The running part's first frame, in wall-clock seconds: the clock counts from it.
    void note_first_frame(double wall_s);
    // The recording's first frame is in.
    void note_frames_in();
    // When the clock's latest stretch began, in wall-clock seconds.
    double stretch_wall_start_s() const { return stretch_wall_start_s_; }
    // What the clock's latest stretch counted, once it has ended.
    qint64 latest_stretch_ms() const { return clock_.stretch_ms(); }

  signals:
    void state_changed(brimsnap::RecordingState state);
    void recorded_time_changed(qint64 ms);
    void frames_in_changed(bool in);
    void finished(const brimsnap::RecordingResult& result);
    // An action that could not be carried out, for the error box.
    void refused(const QString& message);
    // A problem the recording goes on through, for the status at once; finished repeats it in
    // RecordingResult::warning.
    void warning(const QString& text);

  private:
    void tick_clock();

    RecordingState state_ = RecordingState::Idle;
    RecordingClock clock_;
    QElapsedTimer monotonic_;  // the clock's axis
    double stretch_wall_start_s_ = 0.0;
    QTimer* clock_timer_ = nullptr;
    qint64 last_reported_s_ = -1;
    bool frames_in_ = true;
};

}  // namespace brimsnap

Q_DECLARE_METATYPE(brimsnap::RecordingState)
Q_DECLARE_METATYPE(brimsnap::RecordingResult)
