#include "tooling/source_probe.h"

#include <QProcess>

#include "platform/child_process.h"
#include "tooling/process_stop.h"

namespace brimsnap {

SourceProbe::SourceProbe(QObject* parent) : QObject(parent) {
    qRegisterMetaType<brimsnap::MediaProbe>();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SourceProbe::on_timeout);
}

SourceProbe::~SourceProbe() {
    cancel();
}

void SourceProbe::cancel() {
    done_ = true;
    emitted_ = true;
    timer_.stop();
    if (process_ != nullptr) {
        process_->disconnect(this);
        kill_now(*process_);
    }
}

void SourceProbe::start(const QString& ffprobe, const QString& video_path, int timeout_ms) {
    if (process_ != nullptr) {
        return;  // one probe an object
    }
    video_path_ = video_path;
    process_ = new QProcess(this);
    prepare_child_process(*process_);
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setStandardInputFile(QProcess::nullDevice());
    connect(process_, &QProcess::finished, this, &SourceProbe::on_process_finished);
    connect(process_, &QProcess::errorOccurred, this, &SourceProbe::on_process_error);
    timer_.start(timeout_ms);
    process_->start(ffprobe, media_probe_arguments(video_path));
}

void SourceProbe::on_process_error() {
    // Only a failed start ends the probe here; a crash also brings finished().
    if (process_->error() == QProcess::FailedToStart && !done_) {
        finish({});
    }
}

void SourceProbe::on_timeout() {
    if (done_) {
        return;
    }
    // Killed, it is reaped by the event loop; its end has nothing more to tell.
    process_->disconnect(this);
    kill_child(*process_);
    finish({});
}

void SourceProbe::on_process_finished() {
    if (!done_) {
        finish(media_probe_from(*process_, process_->readAllStandardOutput()));
    }
}

void SourceProbe::finish(const MediaProbe& probe) {
    done_ = true;
    timer_.stop();
    // A failed start can be reported from inside QProcess::start(); the caller hears of it only
    // once its own code has returned to the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, probe] {
            if (!emitted_) {
                emitted_ = true;
                emit finished(probe);
            }
        },
        Qt::QueuedConnection);
}

}  // namespace brimsnap
