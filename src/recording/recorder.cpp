#include "recording/recorder.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>
#include <cmath>

namespace brimsnap {

namespace {

constexpr qint64 SECOND_MS = 1000;

double wall_now_s() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

}  // namespace

Recorder::Recorder(QObject* parent) : QObject(parent) {
    qRegisterMetaType<RecordingState>();
    qRegisterMetaType<RecordingResult>();
    monotonic_.start();
    // Armed for the next whole recorded second, so the display turns over on time with one
    // wake-up a second.
    clock_timer_ = new QTimer(this);
    clock_timer_->setSingleShot(true);
    clock_timer_->setTimerType(Qt::PreciseTimer);
    connect(clock_timer_, &QTimer::timeout, this, &Recorder::tick_clock);
}

qint64 Recorder::recorded_ms() const {
    return clock_.recorded_ms(monotonic_.elapsed());
}

qint64 Recorder::recorded_bytes() const {
    return QFileInfo(output_path()).size();
}

bool Recorder::can_change(RecordingState from, RecordingState to) {
    using S = RecordingState;
    switch (to) {
        case S::Idle:
            return from == S::Finishing;
        case S::Starting:
            return from == S::Idle;
        case S::Recording:
            return from == S::Starting || from == S::Paused;
        case S::Paused:
            return from == S::Recording;
        case S::Finishing:
            return from == S::Starting || from == S::Recording || from == S::Paused;
    }
    return false;
}

bool Recorder::set_state(RecordingState state) {
    if (state == state_) {
        return true;
    }
    if (!can_change(state_, state)) {
        qWarning("Recorder: %s -> %s refused", recording_state_name(state_),
                 recording_state_name(state));
        return false;
    }
    const qint64 now_ms = monotonic_.elapsed();
    clock_.end_stretch(now_ms);
    if (state == RecordingState::Starting) {
        clock_.reset();
        frames_in_ = false;
    } else if (state == RecordingState::Recording) {
        clock_.begin_stretch(now_ms);
        stretch_wall_start_s_ = wall_now_s();
    }
    state_ = state;
    clock_timer_->stop();
    emit state_changed(state);
    if (state == RecordingState::Starting) {
        emit frames_in_changed(false);
    }
    last_reported_s_ = -1;
    tick_clock();
    return true;
}

void Recorder::refuse(const char* action) const {
    qWarning("Recorder: %s refused while %s", action, recording_state_name(state_));
}

void Recorder::note_first_frame(double wall_s) {
    const qint64 before_now_ms = std::llround((wall_now_s() - wall_s) * 1000.0);
    clock_.first_frame(monotonic_.elapsed() - before_now_ms);
    note_frames_in();
}

void Recorder::note_frames_in() {
    if (!frames_in_) {
        frames_in_ = true;
        emit frames_in_changed(true);
    }
}

void Recorder::tick_clock() {
    const qint64 ms = recorded_ms();
    if (ms / SECOND_MS != last_reported_s_) {
        last_reported_s_ = ms / SECOND_MS;
        emit recorded_time_changed(ms);
    }
    if (state_ == RecordingState::Recording) {
        clock_timer_->start(static_cast<int>(SECOND_MS - ms % SECOND_MS));
    }
}

}  // namespace brimsnap
