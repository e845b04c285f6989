#pragma once

#include <QObject>

class QTimer;

namespace brimsnap {

enum class CountdownState { Idle, Counting };

// The seconds before a recording starts. Like the recorder, every action is guarded by the state
// it applies to: outside it the action is refused (logged, returns false) and nothing changes.
class Countdown : public QObject {
    Q_OBJECT

  public:
    // step_ms: the length of one counted second; tests shorten it.
    explicit Countdown(QObject* parent = nullptr, int step_ms = 1000);

    CountdownState state() const { return state_; }
    // 0 while idle.
    int seconds_left() const { return seconds_left_; }

    // Idle -> Counting: tick(seconds) at once, then tick once a second down to 1; reaching zero
    // goes back to Idle with finished().
    bool start(int seconds);
    // Counting -> Idle with cancelled().
    bool cancel();

  signals:
    void tick(int seconds_left);
    void finished();
    void cancelled();

  private:
    void step();
    void refuse(const char* action) const;

    CountdownState state_ = CountdownState::Idle;
    int seconds_left_ = 0;
    QTimer* timer_ = nullptr;
};

}  // namespace brimsnap
