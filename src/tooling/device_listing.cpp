#include "tooling/device_listing.h"

#include <QProcess>
#include <QTimer>

#include "platform/child_process.h"
#include "tooling/process_stop.h"

namespace brimsnap {

namespace {
// After the kill: how long to wait for the process to be reaped before reporting anyway.
constexpr int KILL_GRACE_MS = 2000;
}  // namespace

DeviceListing::DeviceListing(QObject* parent) : QObject(parent) {
    qRegisterMetaType<brimsnap::AudioListing>();
}

DeviceListing::~DeviceListing() {
    if (process_ != nullptr) {
        process_->disconnect(this);
        kill_now(*process_);
    }
}

void DeviceListing::start(const QString& ffmpeg_path, int timeout_ms) {
    if (process_ != nullptr) {
        return;  // one listing an object
    }
    run_.timeout_ms = timeout_ms;
    process_ = new QProcess(this);
    prepare_child_process(*process_);
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setStandardInputFile(QProcess::nullDevice());
    connect(process_, &QProcess::finished, this, &DeviceListing::on_process_finished);
    connect(process_, &QProcess::errorOccurred, this, &DeviceListing::on_process_error);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &DeviceListing::on_timeout);
    timer_->start(timeout_ms);
    const QStringList command = audio_listing_command(ffmpeg_path);
    process_->start(command.first(), command.mid(1));
}

void DeviceListing::on_process_error() {
    // Only a failed start ends the listing here; a crash or a kill also brings finished().
    if (process_->error() != QProcess::FailedToStart || done_) {
        return;
    }
    ListingRun run = run_;
    run.end = ListingRun::End::NotStarted;
    run.start_error = start_failure_reason(*process_);
    finish(run);
}

void DeviceListing::on_timeout() {
    if (done_) {
        return;
    }
    ListingRun run = run_;
    run.end = ListingRun::End::TimedOut;
    if (!timed_out_) {
        // The result follows from finished() once the process is gone, so no stuck listing is
        // left behind unnoticed; the timer fires once more should that never come.
        timed_out_ = true;
        kill_child(*process_);
        timer_->start(KILL_GRACE_MS);
        return;
    }
    finish(run);
}

void DeviceListing::on_process_finished() {
    if (done_) {
        return;
    }
    ListingRun run = run_;
    if (timed_out_) {
        run.end = ListingRun::End::TimedOut;
    } else {
        run.end = process_->exitStatus() == QProcess::CrashExit ? ListingRun::End::Crashed
                                                                : ListingRun::End::Finished;
        // fromLocal8Bit replaces bytes the locale can't decode with U+FFFD.
        run.output = QString::fromLocal8Bit(process_->readAllStandardOutput());
        run.output += QString::fromLocal8Bit(process_->readAllStandardError());
    }
    finish(run);
}

void DeviceListing::finish(const ListingRun& run) {
    done_ = true;
    timer_->stop();
    const AudioListing result = audio_listing_from(run);
    // A failed start can be reported from inside QProcess::start(); the caller hears of it only
    // once its own code has returned to the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            emitted_ = true;
            emit finished(result);
        },
        Qt::QueuedConnection);
}

}  // namespace brimsnap
