#include "recording/recording_clock.h"

#include <algorithm>

namespace brimsnap {

void RecordingClock::reset() {
    *this = RecordingClock{};
}

void RecordingClock::begin_stretch(qint64 now_ms) {
    if (phase_ == Phase::Running) {
        return;
    }
    phase_ = Phase::Running;
    start_ms_ = now_ms;
    skip_ms_ = pending_frame_ms_ ? std::max<qint64>(0, *pending_frame_ms_ - now_ms) : 0;
    pending_frame_ms_.reset();
}

void RecordingClock::end_stretch(qint64 now_ms) {
    if (phase_ != Phase::Running) {
        return;
    }
    stretch_ms_ = recorded_ms(now_ms) - banked_ms_;
    banked_ms_ += stretch_ms_;
    end_ms_ = now_ms;
    phase_ = Phase::Ended;
}

void RecordingClock::first_frame(qint64 at_ms) {
    switch (phase_) {
        case Phase::Before:
            pending_frame_ms_ = at_ms;
            break;
        case Phase::Running:
            skip_ms_ = std::max<qint64>(0, at_ms - start_ms_);
            break;
        case Phase::Ended: {
            // Paused or stopped before the frame was known: the part holds only what it
            // grabbed from then on.
            const qint64 held_ms = std::max<qint64>(0, end_ms_ - at_ms);
            banked_ms_ += held_ms - stretch_ms_;
            stretch_ms_ = held_ms;
            break;
        }
    }
}

qint64 RecordingClock::recorded_ms(qint64 now_ms) const {
    if (phase_ != Phase::Running) {
        return banked_ms_;
    }
    return banked_ms_ + std::max<qint64>(0, now_ms - start_ms_ - skip_ms_);
}

}  // namespace brimsnap
