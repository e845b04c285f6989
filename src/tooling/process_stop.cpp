#include "tooling/process_stop.h"

#include <QProcess>
#include <utility>

#include "platform/child_process.h"

namespace brimsnap {

void kill_now(QProcess& process) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    kill_child(process);
    process.waitForFinished(REAP_WAIT_MS);
}

ProcessStop::ProcessStop(QProcess& process, StopSteps steps, QObject* parent)
    : QObject(parent), process_(process), steps_(std::move(steps)) {
    timer_.setSingleShot(true);
    // The waits are the grace a process gets: never shorter than asked.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ProcessStop::on_timeout);
}

void ProcessStop::start() {
    if (step_ != Step::Idle) {
        return;
    }
    if (process_.state() == QProcess::NotRunning) {
        finish(StopOutcome::AlreadyEnded);
        return;
    }
    connect(&process_, &QProcess::finished, this, &ProcessStop::on_finished);
    // A closed pipe (the process is on its way out, or never reads) is no reason to wait.
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::WriteError && step_ == Step::Quitting) {
            terminate();
        }
    });
    if (steps_.quit_command.isEmpty()) {
        terminate();
        return;
    }
    step_ = Step::Quitting;
    timer_.start(steps_.quit_wait_ms);
    if (process_.write(steps_.quit_command) != steps_.quit_command.size()) {
        terminate();
    }
}

void ProcessStop::terminate() {
    // Once only: a second SIGTERM makes ffmpeg abandon its file.
    if (step_ != Step::Idle && step_ != Step::Quitting) {
        return;
    }
    step_ = Step::Terminating;
    timer_.start(steps_.terminate_wait_ms);
    terminate_child(process_);
}

void ProcessStop::on_timeout() {
    switch (step_) {
        case Step::Quitting:
            terminate();
            break;
        case Step::Terminating:
            step_ = Step::Killing;
            timer_.start(steps_.kill_wait_ms);
            kill_child(process_);
            break;
        case Step::Killing:
            finish(StopOutcome::Abandoned);
            break;
        case Step::Idle:
        case Step::Done:
            break;
    }
}

void ProcessStop::on_finished() {
    switch (step_) {
        case Step::Quitting:
            finish(StopOutcome::Quit);
            break;
        case Step::Terminating:
            finish(StopOutcome::Terminated);
            break;
        case Step::Killing:
            finish(StopOutcome::Killed);
            break;
        case Step::Idle:
        case Step::Done:
            break;
    }
}

void ProcessStop::finish(StopOutcome outcome) {
    timer_.stop();
    disconnect(&process_, nullptr, this, nullptr);
    step_ = Step::Done;
    outcome_ = outcome;
    emit ended(outcome);
}

}  // namespace brimsnap
