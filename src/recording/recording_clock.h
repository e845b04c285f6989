#pragma once

#include <QtGlobal>
#include <optional>

namespace brimsnap {

// The recorded time of one recording with the pauses left out, on one monotonic axis in
// milliseconds. A stretch runs from a start or resume to a pause or stop. It counts from its
// part's first frame once that is known, and from the stretch's start until then; a first frame
// learnt after the stretch ended leaves what the part held from that frame to the stretch's end.
class RecordingClock {
  public:
    // A new recording: nothing counted, no stretch.
    void reset();
    void begin_stretch(qint64 now_ms);
    void end_stretch(qint64 now_ms);
    // The latest stretch's first frame, at_ms on the same axis (it may lie before its start).
    void first_frame(qint64 at_ms);

    bool running() const { return phase_ == Phase::Running; }
    qint64 recorded_ms(qint64 now_ms) const;
    // What the latest stretch added, once it has ended.
    qint64 stretch_ms() const { return stretch_ms_; }

  private:
    enum class Phase { Before, Running, Ended };

    Phase phase_ = Phase::Before;
    qint64 banked_ms_ = 0;                    // the ended stretches
    qint64 start_ms_ = 0;                     // the running stretch's start
    qint64 skip_ms_ = 0;                      // from the running stretch's start to its first frame
    qint64 end_ms_ = 0;                       // the latest stretch's end
    qint64 stretch_ms_ = 0;                   // what the latest ended stretch added to banked_ms_
    std::optional<qint64> pending_frame_ms_;  // a first frame heard before its stretch began
};

}  // namespace brimsnap
