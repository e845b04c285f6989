#include "tooling/ffmpeg_job.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/child_process.h"
#include "tooling/process_stop.h"

namespace brimsnap {

namespace {

// Global options, so they go before everything else. ffmpeg reports every half second by
// default; a quarter keeps a progress bar moving at least twice a second even when ffmpeg is
// late. -stats_period needs ffmpeg 4.4 or later.
const QStringList PROGRESS_ARGUMENTS{
    QStringLiteral("-progress"),     QStringLiteral("pipe:1"), QStringLiteral("-nostats"),
    QStringLiteral("-stats_period"), QStringLiteral("0.25"),
};

// A step fills at most this much of its share while it runs; the rest comes when it exits with
// 0, so 1.0 means the job succeeded.
constexpr double STEP_FILL_LIMIT = 0.99;

}  // namespace

FfmpegJob::FfmpegJob(QObject* parent) : QObject(parent) {
    qRegisterMetaType<brimsnap::JobResult>();
}

FfmpegJob::~FfmpegJob() {
    if (process_ != nullptr) {
        process_->disconnect(this);
        kill_now(*process_);
    }
    // Once concluding, the output has been dealt with already.
    if (state_ == State::Running) {
        QFile::remove(output_path_);
    }
}

bool FfmpegJob::start(QList<JobStep> steps, QString output_path) {
    if (state_ != State::Idle) {
        qWarning("FfmpegJob: start refused, a job is running");
        return false;
    }
    if (steps.isEmpty()) {
        qWarning("FfmpegJob: start refused, no steps");
        return false;
    }
    double total_weight = 0.0;
    for (const JobStep& step : steps) {
        if (step.command.isEmpty() || step.command.first().isEmpty() ||
            !std::isfinite(step.weight) || step.weight <= 0.0) {
            qWarning("FfmpegJob: start refused, a step has no program or no positive weight");
            return false;
        }
        total_weight += step.weight;
    }

    steps_ = std::move(steps);
    output_path_ = std::move(output_path);
    total_weight_ = total_weight;
    step_ = 0;
    reported_ = 0.0;
    cancel_requested_ = false;
    state_ = State::Running;
    start_step();
    return true;
}

void FfmpegJob::cancel() {
    if (state_ != State::Running || cancel_requested_) {
        return;
    }
    cancel_requested_ = true;
    // A process that failed to start has its end queued already; it will read the request.
    if (process_ != nullptr && process_->state() != QProcess::NotRunning) {
        kill_child(*process_);
    }
}

void FfmpegJob::start_step() {
    const JobStep& step = steps_.at(step_);
    start_error_.clear();
    error_tail_.clear();
    other_tail_.clear();
    out_time_us_ = -1;

    QProcess* const process = new QProcess(this);
    process_ = process;
    prepare_child_process(*process);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardOutput, this, &FfmpegJob::read_progress);
    connect(process, &QProcess::readyReadStandardError, this, &FfmpegJob::read_error_output);
    connect(process, &QProcess::finished, this, [this, process] { step_ended(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // No finished follows a failed start, and this may come from inside start().
        if (error == QProcess::FailedToStart) {
            start_error_ =
                tr("Could not start \"%1\": %2").arg(process->program(), process->errorString());
            QTimer::singleShot(0, this, [this, process] { step_ended(process); });
        }
    });
    process->start(step.command.first(), PROGRESS_ARGUMENTS + step.command.mid(1));
}

void FfmpegJob::read_progress() {
    while (process_->canReadLine()) {
        handle_progress_line(process_->readLine());
    }
}

void FfmpegJob::read_error_output() {
    error_tail_.append(process_->readAllStandardError());
}

// ffmpeg writes blocks of key=value lines, each closed by progress=continue or progress=end.
// out_time_ms is in microseconds too (an old ffmpeg mistake it keeps); both come in each block.
void FfmpegJob::handle_progress_line(const QByteArray& line) {
    const QByteArray text = line.trimmed();
    const qsizetype equals = text.indexOf('=');
    const QByteArray key = text.left(std::max<qsizetype>(equals, 0));
    const bool is_report = !key.isEmpty() && std::all_of(key.cbegin(), key.cend(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
    if (!is_report) {
        if (!text.isEmpty()) {
            other_tail_.append(text + '\n');
        }
        return;
    }
    const QByteArray value = text.mid(equals + 1);
    if (key == "out_time_us" || key == "out_time_ms") {
        bool ok = false;
        const qint64 microseconds = value.toLongLong(&ok);  // "N/A" before the first frame
        if (ok) {
            out_time_us_ = std::max<qint64>(microseconds, 0);
        }
    } else if (key == "progress") {
        const JobStep& step = steps_.at(step_);
        if (step.media_duration_us > 0 && out_time_us_ >= 0) {
            const double done = std::min(
                static_cast<double>(out_time_us_) / static_cast<double>(step.media_duration_us),
                STEP_FILL_LIMIT);
            report(step_start_fraction(step_) + done * step.weight / total_weight_);
        }
    }
}

void FfmpegJob::step_ended(QProcess* process) {
    if (process != process_) {
        return;
    }
    read_progress();
    const QByteArray last_line = process->readAllStandardOutput();
    if (!last_line.isEmpty()) {
        handle_progress_line(last_line);
    }
    read_error_output();

    const bool started = start_error_.isEmpty();
    const bool crashed = !started || process->exitStatus() == QProcess::CrashExit;
    const int exit_code = crashed ? -1 : process->exitCode();
    process->disconnect(this);
    process->deleteLater();  // we are inside one of its signals
    process_ = nullptr;

    if (cancel_requested_) {
        conclude(JobResult::Outcome::Cancelled, exit_code);
    } else if (crashed || exit_code != 0) {
        conclude(JobResult::Outcome::Failed, exit_code);
    } else if (step_ + 1 < steps_.size()) {
        ++step_;
        report(step_start_fraction(step_));
        start_step();
    } else {
        conclude(JobResult::Outcome::Succeeded, exit_code);
    }
}

void FfmpegJob::conclude(JobResult::Outcome outcome, int exit_code) {
    state_ = State::Concluding;
    JobResult result;
    result.outcome = outcome;
    result.output_path = output_path_;
    result.exit_code = exit_code;
    result.error_output = start_error_.isEmpty() ? error_tail_.text() : start_error_;
    result.other_output = other_tail_.text();

    // The process has ended, so its file is closed and can go (Windows refuses an open one).
    // A cancelled GIF is of no use; a failed one is kept when ffmpeg wrote anything into it.
    if (outcome == JobResult::Outcome::Cancelled ||
        (outcome == JobResult::Outcome::Failed && QFileInfo(output_path_).size() == 0)) {
        QFile::remove(output_path_);
    }

    // From the event loop, so a receiver that deletes this job or starts the next one is safe.
    QTimer::singleShot(0, this, [this, result] {
        state_ = State::Idle;
        steps_.clear();
        if (result.outcome == JobResult::Outcome::Succeeded) {
            reported_ = 1.0;
            emit progress(1.0);
        }
        emit finished(result);
    });
}

void FfmpegJob::report(double fraction) {
    if (fraction > reported_) {
        reported_ = fraction;
        emit progress(fraction);
    }
}

double FfmpegJob::step_start_fraction(qsizetype step) const {
    double before = 0.0;
    for (qsizetype i = 0; i < step; ++i) {
        before += steps_.at(i).weight;
    }
    return before / total_weight_;
}

}  // namespace brimsnap
