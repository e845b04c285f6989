#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "base/status.h"
#include "platform/session_kind.h"
#include "recording/capture_region.h"
#include "recording/disk_space_guard.h"
#include "recording/recorder.h"

namespace brimsnap {

class CaptureForm;
class Countdown;

enum class SessionPhase { Idle, Counting, Starting, Recording, Paused, Finishing };

// The phase's name, for logs and test output.
const char* session_phase_name(SessionPhase phase);

struct SessionState {
    SessionPhase phase = SessionPhase::Idle;
    int seconds_left = 0;  // while Counting

    // What the recording's views show: Idle while the countdown runs.
    RecordingState recording() const;
    bool operator==(const SessionState&) const = default;
};

struct SessionSetup {
    QString ffmpeg;  // "" when none was found
    SessionKind kind = SessionKind::X11;
    // The screen is recorded through the desktop's screen-sharing portal, which asks itself.
    bool screen_portal = false;
    int countdown_step_ms = 1000;  // one counted second; tests shorten it
    DiskLimits disk_limits;
};

// Asks the user a yes/no question; yes_by_default: what Enter answers.
using SessionQuestion = std::function<bool(const QString& text, bool yes_by_default)>;

// One recording from the user's side: the countdown before it, the recorder, the disk guard and
// the consent a Wayland session needs. Every action is guarded by the one state, which includes
// the countdown; what the user is told comes as status lines and boxes.
class RecordingSession : public QObject {
    Q_OBJECT

  public:
    RecordingSession(CaptureForm& form, std::unique_ptr<Recorder> recorder, SessionSetup setup,
                     QObject* parent = nullptr);

    SessionState state() const { return state_; }
    Recorder& recorder() const { return *recorder_; }
    DiskSpaceGuard& disk_guard() const { return *disk_guard_; }
    // Without one every question is answered with its default.
    void set_question(SessionQuestion question) { question_ = std::move(question); }
    // The status the program opens with, once the audio inputs are listed (listing_error: why
    // that failed, "" when it ran).
    QString startup_status(const QString& listing_error) const;

    // Idle: reads the form for region, then counts down or records at once. Refused otherwise,
    // or when there is no FFmpeg, no consent, a form error or too little disk space: a box says
    // why and nothing is written.
    void start(const CaptureRegion& region);
    // One key: starts when idle, stops (or cancels the countdown) otherwise.
    void toggle(const CaptureRegion& region);
    void toggle_pause();
    bool pause();
    bool resume();
    // Counting: cancels; Starting, Recording, Paused: finishes the clip; Idle: says "Ready".
    void stop();
    // As stop, and the clip is removed once the user agrees.
    void delete_recording();
    void cancel_countdown();
    // For the program's close: cancels the countdown and finishes a recording. True while one
    // is still finishing: finished comes when it is done.
    bool end_for_quit();

  signals:
    void state_changed(const brimsnap::SessionState& state);
    void status(const QString& text, brimsnap::StatusLevel level);
    void info(const QString& text);
    void error(const QString& text, const QString& details);
    // The recording's windows go up (true: the area's frame and the bar, the panel aside) or
    // down again.
    void capture_windows(bool up);
    // The clip the last recording saved, for its actions; "" withdraws the offer.
    void clip_offered(const QString& clip);
    void finished(const brimsnap::RecordingResult& result);

  private:
    void refresh_state();
    void begin(const RecordRequest& request);
    void on_recorder_state(RecordingState state);
    void on_recorder_finished(const RecordingResult& result);
    void on_countdown_over(bool cancelled);
    void start_counted();
    // The countdown cancelled, or its start before it came: nothing prepared is kept.
    void end_countdown();
    bool require_ffmpeg();
    bool ask(const QString& text, bool yes_by_default) const;
    void refuse(const char* action) const;

    CaptureForm& form_;
    SessionSetup setup_;
    SessionState state_;
    bool consent_given_ = false;     // the Wayland question was answered yes
    RecordRequest counted_request_;  // what the recorder gets when the countdown reaches zero
    bool start_pending_ = false;     // the countdown reached zero; the start is on its way
    SessionQuestion question_;
    Recorder* recorder_ = nullptr;
    Countdown* countdown_ = nullptr;
    DiskSpaceGuard* disk_guard_ = nullptr;
};

}  // namespace brimsnap

Q_DECLARE_METATYPE(brimsnap::SessionState)
