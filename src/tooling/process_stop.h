#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QProcess;

namespace brimsnap {

// A killed child is gone at once; this only bounds the wait for one the system holds on to.
constexpr int REAP_WAIT_MS = 500;

// Ends a running child and everything it started at once, and waits at most REAP_WAIT_MS for it
// to be reaped: for destructors and given-up runs, where no event loop will hear of its end.
void kill_now(QProcess& process);

// How a running child is asked to end: the quit command on its standard input, then after
// quit_wait_ms terminate_child, then after terminate_wait_ms kill_child, then after kill_wait_ms
// it is given up on.
struct StopSteps {
    QByteArray quit_command = QByteArrayLiteral("q\n");  // empty: go straight to terminate_child
    int quit_wait_ms = 8000;
    int terminate_wait_ms = 5000;
    int kill_wait_ms = 5000;
};

// The step that ended the process.
enum class StopOutcome {
    AlreadyEnded,  // it was not running when the stop started
    Quit,          // it ended on the quit command
    Terminated,    // it ended after terminate_child
    Killed,        // it ended after kill_child
    Abandoned,     // it still ran kill_wait_ms after kill_child
};

// Ends a running child step by step on the event loop: timers and the process's own signals,
// no blocking wait. It must not outlive the process (making the process its parent does that).
class ProcessStop : public QObject {
    Q_OBJECT

  public:
    ProcessStop(QProcess& process, StopSteps steps, QObject* parent = nullptr);

    // Begins the steps; a second call does nothing. When the process is not running, ended()
    // is emitted before this returns.
    void start();
    [[nodiscard]] bool has_ended() const { return step_ == Step::Done; }
    // Meaningful once has_ended().
    [[nodiscard]] StopOutcome outcome() const { return outcome_; }

  signals:
    // Once, when the process has ended (or was given up on).
    void ended(brimsnap::StopOutcome outcome);

  private:
    enum class Step { Idle, Quitting, Terminating, Killing, Done };

    void terminate();
    void on_timeout();
    void on_finished();
    void finish(StopOutcome outcome);

    QProcess& process_;
    const StopSteps steps_;
    Step step_ = Step::Idle;
    StopOutcome outcome_ = StopOutcome::AlreadyEnded;
    QTimer timer_;
};

}  // namespace brimsnap
