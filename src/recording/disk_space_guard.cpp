#include "recording/disk_space_guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <cmath>
#include <utility>

namespace brimsnap {

namespace {

// In MB throughout, to compare with the limits at a glance; rounded down, so a disk just short
// of a limit never reads as having it.
QString megabytes(qint64 bytes, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double value =
        std::floor(static_cast<double>(bytes) * scale / static_cast<double>(MEBIBYTE)) / scale;
    return QCoreApplication::translate("brimsnap", "%1 MB")
        .arg(QLocale().toString(value, 'f', decimals));
}

}  // namespace

std::optional<QString> disk_space_problem(DiskCheck check, qint64 free_bytes, const QString& folder,
                                          const DiskLimits& limits) {
    const qint64 needed = check == DiskCheck::Start ? limits.start_min_free : limits.stop_min_free;
    if (free_bytes < 0 || free_bytes >= needed) {
        return std::nullopt;
    }
    const QString free = megabytes(free_bytes, 1);
    const QString where = QDir::toNativeSeparators(folder);
    if (check == DiskCheck::Start) {
        return QCoreApplication::translate(
                   "brimsnap",
                   "Not enough free disk space to start recording: %1 free in \"%2\", and a "
                   "recording needs at least %3.")
            .arg(free, where, megabytes(limits.start_min_free, 0));
    }
    return QCoreApplication::translate(
               "brimsnap",
               "The recording was stopped because the disk is almost full: %1 free in \"%2\".")
        .arg(free, where);
}

QString low_space_box_text(const QString& problem, const RecordingResult& result) {
    if (result.outcome != RecordingResult::Outcome::Saved) {
        return problem;
    }
    return problem + QStringLiteral("\n\n") +
           QCoreApplication::translate("brimsnap", "The clip is saved as \"%1\".")
               .arg(QDir::toNativeSeparators(result.file));
}

qint64 free_disk_bytes(const QString& path) {
    const QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady()) {
        return -1;
    }
    return storage.bytesAvailable();
}

DiskSpaceGuard::DiskSpaceGuard(Recorder& recorder, DiskLimits limits, QObject* parent)
    : QObject(parent), recorder_(recorder), limits_(limits) {
    setObjectName(QStringLiteral("disk_space_guard"));
    timer_.setInterval(DISK_CHECK_INTERVAL_MS);
    connect(&timer_, &QTimer::timeout, this, &DiskSpaceGuard::check);
    connect(&recorder_, &Recorder::state_changed, this, &DiskSpaceGuard::on_state);
    connect(&recorder_, &Recorder::finished, this, &DiskSpaceGuard::on_finished);
}

std::optional<QString> DiskSpaceGuard::check_start(const QString& folder) const {
    return disk_space_problem(DiskCheck::Start, free_disk_bytes(folder), folder, limits_);
}

void DiskSpaceGuard::on_state(RecordingState state) {
    switch (state) {
        case RecordingState::Starting:
        case RecordingState::Recording:
        case RecordingState::Paused:
            if (!timer_.isActive() && pending_problem_.isEmpty()) {
                timer_.start();
            }
            break;
        case RecordingState::Finishing:
        case RecordingState::Idle:
            timer_.stop();
            break;
    }
}

void DiskSpaceGuard::check() {
    const QString clip = recorder_.output_path();
    if (clip.isEmpty()) {
        return;
    }
    const QString folder = QFileInfo(clip).absolutePath();
    const std::optional<QString> problem =
        disk_space_problem(DiskCheck::Recording, free_disk_bytes(folder), folder, limits_);
    if (!problem) {
        return;
    }
    timer_.stop();
    pending_problem_ = *problem;
    emit space_low();
}

void DiskSpaceGuard::on_finished(const RecordingResult& result) {
    if (pending_problem_.isEmpty()) {
        return;
    }
    const QString problem = std::exchange(pending_problem_, QString());
    if (result.outcome != RecordingResult::Outcome::Deleted) {
        emit stopped_for_space(low_space_box_text(problem, result));
    }
}

}  // namespace brimsnap
