#include "recording/countdown.h"

#include <QTimer>

namespace brimsnap {

Countdown::Countdown(QObject* parent, int step_ms) : QObject(parent), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("countdown"));
    timer_->setInterval(step_ms);
    // Precise: the shown number and the recorder's start should agree with a wall clock.
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &Countdown::step);
}

bool Countdown::start(int seconds) {
    if (state_ != CountdownState::Idle || seconds <= 0) {
        refuse("start");
        return false;
    }
    state_ = CountdownState::Counting;
    seconds_left_ = seconds;
    timer_->start();
    emit tick(seconds_left_);
    return true;
}

bool Countdown::cancel() {
    if (state_ != CountdownState::Counting) {
        refuse("cancel");
        return false;
    }
    timer_->stop();
    state_ = CountdownState::Idle;
    seconds_left_ = 0;
    emit cancelled();
    return true;
}

void Countdown::step() {
    --seconds_left_;
    if (seconds_left_ > 0) {
        emit tick(seconds_left_);
        return;
    }
    timer_->stop();
    state_ = CountdownState::Idle;
    emit finished();
}

void Countdown::refuse(const char* action) const {
    qWarning("Countdown: %s refused while %s", action,
             state_ == CountdownState::Idle ? "Idle" : "Counting");
}

}  // namespace brimsnap
