#include "recording/clip_join.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include "recording/clip_check.h"
#include "recording/clip_parts.h"
#include "recording/mp4_join.h"
#include "recording/recovery_checks.h"
#include "tooling/ffmpeg_job.h"

namespace brimsnap {

namespace {

// What the recorder and the join write in a parts folder: only these go with it.
QStringList written_names(const QList<ClipPart>& parts) {
    QStringList names{QLatin1String(JOIN_LIST_NAME), QLatin1String(AUDIO_JOIN_LIST_NAME)};
    for (const ClipPart& part : parts) {
        names << part.file << audio_file_name(part.file);
    }
    return names;
}

PartsJournal read_journal(const QString& parts_dir) {
    QFile file(QDir(parts_dir).filePath(QLatin1String(JOURNAL_NAME)));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return parse_journal(file.readAll());
}

QList<ClipPart> playable_parts(const QString& parts_dir, const PartsJournal& journal) {
    QList<ClipPart> parts;
    for (const ClipPart& part : journal.parts) {
        if (mp4_has_track(QDir(parts_dir).filePath(part.file))) {
            parts.append(part);
        }
    }
    return parts;
}

QString write_list(const QString& path, const QString& text) {
    QSaveFile list(path);
    if (!list.open(QIODevice::WriteOnly) || list.write(text.toUtf8()) < 0 || !list.commit()) {
        return QCoreApplication::translate("brimsnap", "Could not write \"%1\": %2")
            .arg(QDir::toNativeSeparators(path), list.errorString());
    }
    return {};
}

}  // namespace

ClipJoin::ClipJoin(QObject* parent) : QObject(parent) {}

bool ClipJoin::has_playable_part(const QString& parts_dir) {
    return !playable_parts(parts_dir, read_journal(parts_dir)).isEmpty();
}

bool ClipJoin::start(const QString& ffmpeg, const QString& parts_dir, const QString& clip) {
    if (running()) {
        return false;
    }
    parts_dir_ = parts_dir;
    const PartsJournal journal = read_journal(parts_dir);
    clip_ = clip;
    if (clip_.isEmpty() && !journal.clip.isEmpty()) {
        clip_ = QFileInfo(parts_dir).dir().filePath(journal.clip);
    }
    const QList<ClipPart> parts = playable_parts(parts_dir, journal);
    QString error;
    if (clip_.isEmpty()) {
        error = QCoreApplication::translate("brimsnap", "The parts name no clip.");
    } else if (parts.isEmpty()) {
        error = QCoreApplication::translate("brimsnap", "No recorded part holds playable video.");
    }
    if (!error.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this, error] { conclude(false, error); }, Qt::QueuedConnection);
        return true;
    }
    ffmpeg_ = ffmpeg;
    parts_ = parts;
    part_count_ = parts.size();
    clock_.start();
    // In this process first: no second program to start and one pass over the data. What it
    // can't read goes to ffmpeg's concat join as before.
    QList<Mp4JoinPart> inputs;
    for (const ClipPart& part : parts) {
        inputs.append({QDir(parts_dir).filePath(part.file), part.cut_s, part.audio_in_s});
    }
    watcher_ = new QFutureWatcher<QString>(this);
    connect(watcher_, &QFutureWatcher<QString>::finished, this, [this] {
        const QString refusal = watcher_->result();
        watcher_->deleteLater();
        watcher_ = nullptr;
        if (refusal.isEmpty() && mp4_is_plain_index_first(clip_)) {
            log_time("in-process");
            remove_parts_files(parts_dir_, written_names(parts_));
            conclude(true, {});
            return;
        }
        qInfo("Clip join in-process refused: %s",
              qUtf8Printable(refusal.isEmpty() ? QStringLiteral("not a finished MP4") : refusal));
        start_ffmpeg();
    });
    watcher_->setFuture(QtConcurrent::run(mp4_join, inputs, clip_));
    return true;
}

void ClipJoin::start_ffmpeg() {
    const QDir folder(parts_dir_);
    const QString list_path = folder.filePath(QLatin1String(JOIN_LIST_NAME));
    // Each part's sound goes into a file of its own first, where it can be cut on its own
    // timeline; then picture and sound are joined from a list each.
    QList<JobStep> steps;
    QString audio_list_path;
    if (joins_audio_apart(parts_)) {
        audio_list_path = folder.filePath(QLatin1String(AUDIO_JOIN_LIST_NAME));
        for (const ClipPart& part : parts_) {
            if (part.audio_in_s) {
                steps.append(
                    JobStep{audio_copy_command(ffmpeg_, folder.filePath(part.file),
                                               folder.filePath(audio_file_name(part.file))),
                            0, 0.1});
            }
        }
    }
    QString error = write_list(list_path, concat_list(parts_));
    if (error.isEmpty() && !audio_list_path.isEmpty()) {
        error = write_list(audio_list_path, audio_concat_list(parts_));
    }
    if (!error.isEmpty()) {
        conclude(false, error);
        return;
    }
    job_ = new FfmpegJob(this);
    connect(job_, &FfmpegJob::finished, this, [this](const JobResult& result) {
        job_->deleteLater();
        job_ = nullptr;
        log_time("ffmpeg");
        if (result.outcome != JobResult::Outcome::Succeeded) {
            conclude(false, result.error_output);
        } else if (!mp4_is_plain_index_first(clip_)) {
            conclude(false, QCoreApplication::translate("brimsnap",
                                                        "The joined clip is not a finished MP4.") +
                                QLatin1Char('\n') + result.error_output);
        } else {
            remove_parts_files(parts_dir_, written_names(parts_));
            conclude(true, {});
        }
    });
    steps.append(JobStep{join_command(ffmpeg_, list_path, clip_, audio_list_path)});
    job_->start(steps, clip_);
}

void ClipJoin::log_time(const char* way) const {
    qInfo("Clip join: %lld parts in %lld ms (%s)", static_cast<long long>(part_count_),
          static_cast<long long>(clock_.elapsed()), way);
}

void ClipJoin::conclude(bool ok, const QString& error) {
    emit finished(ok, clip_, error);
}

}  // namespace brimsnap
